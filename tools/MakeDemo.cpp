// Writes the bundled demo take: a dry, plucked-string guitar riff (Karplus-Strong synthesis) as a
// 16-bit mono WAV file at 44100 Hz. Usage: vexaphon-make-demo OUTPUT.wav

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Note {
    double start;   // seconds
    double freq;    // Hz
    double length;  // seconds
    double level;
};

// One plucked string: a noise burst circulating through a damped delay line.
void Pluck(std::vector<double>& out, const Note& n, std::mt19937& rng) {
    int period = static_cast<int>(std::lround(kRate / n.freq));
    std::vector<double> line(static_cast<size_t>(period));
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double previous = 0;
    for (double& s : line) {
        // Low-passed noise sounds like a pick rather than a hiss.
        double v = noise(rng);
        s = 0.5 * (v + previous);
        previous = v;
    }
    size_t begin = static_cast<size_t>(n.start * kRate);
    size_t frames = static_cast<size_t>(n.length * kRate);
    size_t pos = 0;
    for (size_t i = 0; i < frames && begin + i < out.size(); ++i) {
        size_t next = (pos + 1) % line.size();
        double s = line[pos];
        line[pos] = 0.996 * 0.5 * (line[pos] + line[next]);
        pos = next;
        double fade = i + 2000 > frames ? static_cast<double>(frames - i) / 2000.0 : 1.0;
        out[begin + i] += n.level * s * fade;
    }
}

void PutLE(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexaphon-make-demo OUTPUT.wav\n");
        return 2;
    }
    const double E2 = 82.41, A2 = 110.0, D3 = 146.83, G3 = 196.0, B3 = 246.94, E4 = 329.63;
    std::vector<Note> notes;
    // An arpeggio over the open strings, then a strummed E minor chord, then single notes.
    const double arpeggio[] = {E2, A2, D3, G3, B3, E4, B3, G3};
    for (int i = 0; i < 8; ++i) notes.push_back({0.25 * i, arpeggio[i], 1.2, 0.45});
    const double chord[] = {E2, 123.47, E2 * 2, G3, B3, E4};
    for (int i = 0; i < 6; ++i) notes.push_back({2.2 + 0.015 * i, chord[i], 2.0, 0.3});
    const double lick[] = {E4, 392.0, 440.0, 392.0, E4, 293.66, E4};
    for (int i = 0; i < 7; ++i) notes.push_back({4.4 + 0.18 * i, lick[i], 0.5, 0.5});

    std::vector<double> take(static_cast<size_t>(6.0 * kRate));
    std::mt19937 rng(20261218);
    for (const Note& n : notes) Pluck(take, n, rng);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t dataBytes = static_cast<uint32_t>(take.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    PutLE(f, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    PutLE(f, 16, 4);
    PutLE(f, 1, 2);
    PutLE(f, 1, 2);
    PutLE(f, kRate, 4);
    PutLE(f, kRate * 2, 4);
    PutLE(f, 2, 2);
    PutLE(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    PutLE(f, dataBytes, 4);
    for (double s : take) {
        long v = std::lround(std::clamp(s, -1.0, 1.0) * 20000.0);
        PutLE(f, static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xFFFF, 2);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
