/*
 * Gives the test programs scratch folders, shell commands, file bytes, small WAV images built in
 * memory, a text check and a guard for reads that may block on a FIFO. The WAV helpers all append
 * through PutLE, so their output does not depend on the machine's byte order.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

// A second call with the same name wipes what the first left. A failed removal is ignored, while a
// failure to create the folder throws.
std::string MakeTempDir(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(VX_BINARY_DIR) / "test-tmp" / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->name() : "outside-a-test";
}

// system returns a wait status, not an exit code, so it is unpacked here. A command the shell
// cannot find comes back as 127, not -1.
int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The low byte goes first: 0x1234 in 2 bytes appends 34 12. At most 4 bytes may be asked for, as v
// has 32 bits.
void PutLE(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string WavImage(int tag, int channels, int rate, int bits, const std::string& data) {
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    PutLE(s, static_cast<uint32_t>(36 + data.size()), 4);
    s += "WAVEfmt ";
    PutLE(s, 16, 4);
    PutLE(s, static_cast<uint32_t>(tag), 2);
    PutLE(s, static_cast<uint32_t>(channels), 2);
    PutLE(s, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: mono 16-bit at 48000 gives 96000 and 2.
    PutLE(s, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    PutLE(s, static_cast<uint32_t>(channels * bits / 8), 2);
    PutLE(s, static_cast<uint32_t>(bits), 2);
    s += "data";
    PutLE(s, static_cast<uint32_t>(data.size()), 4);
    return s + data;
}

std::string Mono16(const std::vector<int16_t>& samples) {
    std::string d;
    for (int16_t v : samples) PutLE(d, static_cast<uint16_t>(v), 2);
    return d;
}

std::string WindowsWordIn(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The variable's 17 characters are cut out first, or its ending would match "registry" below.
    for (size_t at; (at = lower.find("vexaphon_registry")) != std::string::npos;) lower.erase(at, 17);
    // The list's order decides which word is returned, not the position in the text.
    for (const char* word : {"asio", "direct ks", "directx", "registry", "hkey"})
        if (lower.find(word) != std::string::npos) return word;
    return "";
}

bool FinishesWithoutAFifoWriter(const std::string& fifo, const std::function<void()>& work, int seconds) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, freed = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers work that finishes before the watchdog starts waiting.
        if (finished.wait_for(guard, std::chrono::seconds(seconds), [&] { return done; })) return;
        freed = true;
        // Without O_NONBLOCK this open would itself hang when no reader is there.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    });
    work();
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    finished.notify_all();
    // Joining first means freed has its final value when it is read.
    watchdog.join();
    return !freed;
}
