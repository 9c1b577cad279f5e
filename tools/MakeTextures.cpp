// Draws the control surface's bitmaps: the dark wood, the knob body and its two pointers, the light
// map and the recorder's icons, lit and unlit. Every picture is computed here from a few formulas,
// once at the surface's own size and again at 2 and 3 times that size (into the folders "2x" and
// "3x") for larger windows; black is the colour key (transparent on the knobs and icons).
//
//   vexaphon-make-textures OUTPUT_FOLDER

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kTau = 6.283185307179586;
constexpr double kPi = kTau / 2;

struct Rgb {
    double r, g, b;
};

// A colour at a point of the bitmap in its own pixels at the surface's size: the pixel (i, j)
// spans [i, i + 1) x [j, j + 1).
using Painter = std::function<Rgb(double x, double y)>;

int Byte(double v) {
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5);
}

void Put16(std::FILE* f, unsigned v) {
    std::fputc(static_cast<int>(v & 0xFF), f);
    std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
}
void Put32(std::FILE* f, unsigned v) {
    Put16(f, v & 0xFFFF);
    Put16(f, v >> 16);
}

bool Keyed(const Rgb& c) {
    return c.r <= 0 && c.g <= 0 && c.b <= 0;
}

// Pixel (x, y) of a bitmap drawn `scale` times larger, from n x n samples. A keyed bitmap's pixel
// is either transparent or wholly the shape's (the average of the samples inside it, never pure
// black): an edge mixed with the key's black would show as a dark fringe. The sampler filters the
// edge when the texture is drawn.
Rgb Sample(const Painter& paint, int x, int y, int scale, bool keyed) {
    const int n = 4;
    Rgb sum{0, 0, 0};
    int inside = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Rgb c = paint((x + (i + 0.5) / n) / scale, (y + (j + 0.5) / n) / scale);
            if (keyed && Keyed(c)) continue;
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            ++inside;
        }
    if (keyed && 2 * inside < n * n) return Rgb{0, 0, 0};
    Rgb c{sum.r / inside, sum.g / inside, sum.b / inside};
    if (keyed) c = Rgb{std::max(c.r, 1.0), std::max(c.g, 1.0), std::max(c.b, 1.0)};
    return c;
}

// A 24-bit bottom-up BMP of w x h pixels times `scale`.
bool WriteBmp(const std::filesystem::path& path, int w, int h, const Painter& paint, int scale = 1,
              bool keyed = false) {
    w *= scale;
    h *= scale;
    const unsigned rowBytes = (static_cast<unsigned>(w) * 3 + 3) & ~3u;
    const unsigned dataBytes = rowBytes * static_cast<unsigned>(h);
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return false;
    std::fputs("BM", f);
    Put32(f, 54 + dataBytes);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, static_cast<unsigned>(w));
    Put32(f, static_cast<unsigned>(h));
    Put16(f, 1);
    Put16(f, 24);
    Put32(f, 0);
    Put32(f, dataBytes);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    for (int y = h - 1; y >= 0; --y) {
        unsigned written = 0;
        for (int x = 0; x < w; ++x, written += 3) {
            const Rgb c = Sample(paint, x, y, scale, keyed);
            std::fputc(Byte(c.b), f);
            std::fputc(Byte(c.g), f);
            std::fputc(Byte(c.r), f);
        }
        for (; written < rowBytes; ++written) std::fputc(0, f);
    }
    return std::fclose(f) == 0;
}

// Smooth value noise that repeats every `period` pixels.
double Noise(double x, double y, int period, unsigned seed) {
    auto hash = [&](int i, int j) {
        i = ((i % period) + period) % period;
        j = ((j % period) + period) % period;
        unsigned h = static_cast<unsigned>(i) * 374761393u + static_cast<unsigned>(j) * 668265263u +
                     seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
    };
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    const double fx = x - i, fy = y - j;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash(i, j) + (hash(i + 1, j) - hash(i, j)) * sx;
    const double b = hash(i, j + 1) + (hash(i + 1, j + 1) - hash(i, j + 1)) * sx;
    return a + (b - a) * sy;
}

// Dark wood with long, slightly wavy grain running down; it tiles every 256 pixels.
Rgb Wood(double x, double y) {
    const double fy = y / 256.0;
    const double warp = 1.6 * std::sin(kTau * fy * 2 + 0.7) + 0.6 * std::sin(kTau * fy * 5 + 2.1) +
                        2.5 * Noise(x / 32.0, y / 32.0, 8, 3);
    const double t = kTau * (x / 256.0) * 11 + warp;
    const double ring = std::pow(0.5 + 0.5 * std::sin(t), 4);
    const double fibre = Noise(x / 2.0, y / 16.0, 128, 7) - 0.5;
    const double k = 0.55 + 0.45 * ring + 0.25 * fibre;
    return Rgb{30 + 34 * k, 20 + 22 * k, 16 + 15 * k};
}

// The knob body: a cap of brushed steel, its grain running round the centre, with the two bright
// wedges such a cap reflects, a bevel lit from the upper left and a dark rim below it.
Rgb Knob(double x, double y) {
    const double dx = x - 16, dy = y - 16;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r > 15.5) return Rgb{0, 0, 0};
    const double a = std::atan2(dy, dx);
    const double light = std::cos(a + 0.75 * kPi);  // 1 towards the upper left
    if (r > 13.6) {
        const double v = 34 + 16 * light;  // the rim's shadow, a little lighter where the light falls
        return Rgb{v, v, v + 2};
    }
    if (r > 11.4) {
        // The bevel: rounded, so its light grows towards its middle.
        const double round = std::sin(kPi * (r - 11.4) / 2.2);
        const double v = 104 + (78 * light) * (0.55 + 0.45 * round);
        return Rgb{v, v, v + 4};
    }
    // Grain round the centre: fine rings that change slowly along the circle.
    const double grain = Noise(r * 5.0, (a + kPi) / kTau * 8, 64, 5) - 0.5;
    const double sheen = std::pow(std::fabs(std::cos(a + 0.75 * kPi)), 6);  // the wedges of light
    const double v = 84 + 26 * sheen + 10 * grain - 5 * (r / 11.4);
    return Rgb{v, v + 1, v + 5};
}

// The pointer: a white line from near the centre up to the bevel with a dark edge on both sides,
// so it reads on the cap's dark grain and on its bright wedges alike; on black (transparent). The
// two versions light its edge from either side, as the cap's light falls on it at either half of
// the travel.
Rgb Pointer(double x, double y, bool leftLit) {
    const double across = x - 16;
    if (y < 3.2 || y > 12.4 || std::fabs(across) > 2.4) return Rgb{0, 0, 0};
    if (std::fabs(across) > 1.45) return Rgb{26, 26, 28};
    const bool lit = (across < 0) == leftLit;
    const double v = (lit ? 250 : 222) - 2.0 * (y - 3.2);
    return Rgb{v, v, v * 0.98};
}

// The About box's picture: a string's wave in gold across a strip of the surface's wood.
Rgb Logo(double x, double y) {
    constexpr int kW = 96, kH = 40;
    const double t = static_cast<double>(x) / (kW - 1);
    const double wave = kH / 2.0 + (kH * 0.32) * std::sin(kTau * 2.5 * t) * std::exp(-2.2 * t);
    const double d = std::abs(y - wave);
    if (x < 1 || y < 1 || x >= kW - 1 || y >= kH - 1) return {40, 24, 12};
    if (d < 1.6) return {255, 200, 90};
    if (d < 3.0) return {190, 130, 50};
    return Wood(x * 2, y * 2);
}

// The light map: a broad soft light in the upper left, falling off towards the lower right.
Rgb LightMap(double x, double y) {
    const double fx = x / 255.0, fy = y / 255.0;
    const double spot = std::exp(-((fx - 0.3) * (fx - 0.3) * 3 + (fy - 0.25) * (fy - 0.25) * 4));
    const double v = 78 + 40 * spot - 16 * fx * fy + 4 * (Noise(x / 16.0, y / 16.0, 16, 11) - 0.5);
    return Rgb{v, v * 0.98, v * 0.96};
}

// Icon shapes on a 16 x 16 grid; `inside` tells whether a pixel belongs to the shape.
using Shape = std::function<bool(double x, double y)>;

bool Triangle(double x, double y, double left, double right, double top, double bottom) {
    if (x < left || x > right || y < top || y > bottom) return false;
    const double mid = (top + bottom) / 2, half = (bottom - top) / 2;
    return std::fabs(y - mid) <= half * (right - x) / (right - left);
}

Rgb Icon(double px, double py, const Shape& inside, Rgb colour) {
    if (!inside(px, py)) return Rgb{0, 0, 0};
    // A little light from the top.
    const double shade = 1.0 - 0.025 * py;
    return Rgb{colour.r * shade, colour.g * shade, colour.b * shade};
}

struct IconDef {
    const char* name;
    Shape shape;
    Rgb lit;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path icons = out / "Recorder Buttons";
    std::error_code ec;
    std::filesystem::create_directories(icons, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", icons.string().c_str(), ec.message().c_str());
        return 1;
    }

    bool ok = WriteBmp(out / "AsioLogo.bmp", 96, 40, Logo);
    const Rgb red{255, 80, 55}, green{90, 235, 100}, amber{255, 190, 60}, blue{120, 170, 255};
    const IconDef defs[] = {
        {"Rewind",
         [](double x, double y) {
             return Triangle(16 - x, y, 1, 8, 3, 13) || Triangle(16 - x, y, 8, 15, 3, 13);
         },
         amber},
        {"Play", [](double x, double y) { return Triangle(x, y, 4, 13, 2, 14); }, green},
        {"Pause",
         [](double x, double y) { return y >= 3 && y <= 13 && ((x >= 4 && x <= 7) || (x >= 9 && x <= 12)); },
         amber},
        {"Stop", [](double x, double y) { return x >= 3.5 && x <= 12.5 && y >= 3.5 && y <= 12.5; }, amber},
        {"Forward",
         [](double x, double y) { return Triangle(x, y, 1, 8, 3, 13) || Triangle(x, y, 8, 15, 3, 13); },
         amber},
        {"Record", [](double x, double y) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 25; }, red},
        {"Fx",
         [](double x, double y) {
             const bool f = (x >= 2 && x <= 3.5 && y >= 3 && y <= 13) ||
                            (y >= 3 && y <= 4.5 && x >= 2 && x <= 7) ||
                            (y >= 7.5 && y <= 9 && x >= 2 && x <= 6);
             const bool cross =
                 y >= 3 && y <= 13 &&
                 (std::fabs((x - 9) - (y - 3) * 0.5) < 1 || std::fabs((x - 14) + (y - 3) * 0.5) < 1);
             return f || cross;
         },
         blue},
        {"Load",
         [](double x, double y) {
             return (y >= 12 && y <= 14 && x >= 2 && x <= 14) || Triangle(y, x, 2, 9, 3, 13) ||
                    (x >= 7 && x <= 9 && y >= 8 && y <= 11);
         },
         blue},
        {"Save",
         [](double x, double y) {
             return (y >= 12 && y <= 14 && x >= 2 && x <= 14) || Triangle(16 - y, x, 6, 12, 3, 13) ||
                    (x >= 7 && x <= 9 && y >= 2 && y <= 5);
         },
         blue},
    };
    const Rgb unlit{150, 150, 158};
    // The surface's own size, then the larger windows' sets.
    for (int scale = 1; scale <= 3; ++scale) {
        const std::filesystem::path folder = scale == 1 ? out : out / (std::to_string(scale) + "x");
        std::filesystem::create_directories(folder / "Recorder Buttons", ec);
        if (ec) {
            std::fprintf(stderr, "cannot create %s: %s\n", folder.string().c_str(), ec.message().c_str());
            return 1;
        }
        ok &= WriteBmp(folder / "Blackwood4.bmp", 256, 256, Wood, scale);
        ok &= WriteBmp(folder / "Knob33a.bmp", 32, 32, Knob, scale, true);
        ok &= WriteBmp(
            folder / "KnobNotch3-a.bmp", 32, 32, [](double x, double y) { return Pointer(x, y, true); },
            scale, true);
        ok &= WriteBmp(
            folder / "KnobNotch3-b.bmp", 32, 32, [](double x, double y) { return Pointer(x, y, false); },
            scale, true);
        ok &= WriteBmp(folder / "LightMap9.bmp", 256, 256, LightMap, scale);
        for (const IconDef& d : defs) {
            const std::filesystem::path icons = folder / "Recorder Buttons";
            ok &= WriteBmp(
                icons / (std::string(d.name) + ".bmp"), 16, 16,
                [&](double x, double y) { return Icon(x, y, d.shape, unlit); }, scale, true);
            ok &= WriteBmp(
                icons / (std::string(d.name) + "Lit.bmp"), 16, 16,
                [&](double x, double y) { return Icon(x, y, d.shape, d.lit); }, scale, true);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "could not write every bitmap into %s\n", out.string().c_str());
        return 1;
    }
    return 0;
}
