#pragma once
// Shared helpers of the test programs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh empty folder below the build tree for one test's files.
std::string MakeTempDir(const std::string& name);
// The running test's name: a fixture's folder named after it is not shared with the fixture's other
// tests, which ctest runs side by side.
std::string CurrentTestName();

// Runs a command line (tests only: fixed commands built from the test's own paths) and returns
// its exit status, or -1 when it could not run.
int RunCommand(const std::string& command);

// True when a program of that name is on PATH.
bool HaveProgram(const std::string& name);

// Runs `work` on this thread while a watchdog waits: should the work still run after `seconds` (a
// reader stuck in open() on the FIFO), the watchdog opens the FIFO for writing, which frees it. False
// when the watchdog had to.
bool FinishesWithoutAFifoWriter(const std::string& fifo, const std::function<void()>& work, int seconds = 10);

// A whole file's bytes ("" when it cannot be read), and a file written with exactly these bytes.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Appends v as `bytes` little-endian bytes.
void PutLE(std::string& s, uint32_t v, int bytes);
// A minimal RIFF WAVE image: a 16-byte fmt chunk and the data chunk.
std::string WavImage(int tag, int channels, int rate, int bits, const std::string& data);
// 16-bit samples as little-endian data bytes.
std::string Mono16(const std::vector<int16_t>& samples);

// The first word of a Windows audio or system service that `text` names (ASIO, Asio4All, "Direct
// KS", DirectX, the registry, HKEY), in any case; "" for none. The settings override file's variable,
// VEXAPHON_REGISTRY, is not one.
std::string WindowsWordIn(const std::string& text);
