#include "app/Renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/CabinetOptions.h"
#include "app/PresetOptions.h"
#include "app/RenderSamples.h"
#include "app/Reports.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SoundFile.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

const char* kProgram = "vexaphon-render";

// A stream's whole content (standard input, a pipe) copied into an unnamed temporary file, so that
// any type of file can be read from it with seeks; the descriptor, or -1 with the reason.
int CopyToTempFile(int fdIn, std::string* pReason) {
    // The error_code form keeps a missing temporary folder from throwing; mkstemp then fails and
    // gives the reason.
    std::error_code ec;
    std::string temp = (std::filesystem::temp_directory_path(ec) / "vexaphon-input-XXXXXX").string();
    // mkstemp replaces the X's inside temp, so the unlink below works on the name actually
    // created.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *pReason = "cannot create a temporary file: " + SystemError(errno);
        return -1;
    }
    unlink(temp.c_str());  // the file lives as long as its descriptor
    std::vector<char> chunk(1 << 16);
    while (true) {
        const ssize_t n = read(fdIn, chunk.data(), chunk.size());
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *pReason = "cannot read: " + SystemError(errno);
            close(fd);
            return -1;
        }
        if (n == 0) break;
        // write may take less than it was given, so the loop continues from `done` until the whole
        // chunk is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *pReason = "cannot keep the input in a temporary file: " + SystemError(errno);
                close(fd);
                return -1;
            }
            done += w;
        }
    }
    // Copying left the offset at the end, and the reader has to start at the first byte.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The input file, opened and checked, read block by block as floats on the chain's scale.
class InputFile {
public:
    // Regular files are opened by path; pipes and sockets go through OpenStream, which makes them
    // seekable. Directories, devices and the rest are refused. The reasons set here leave out the
    // file name, which RunRender puts in front.
    bool Open(const std::string& path, std::string* pError) {
        // Standard input is passed as not owned, so descriptor 0 stays open.
        if (path == "-") return OpenStream(STDIN_FILENO, false, pError);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            *pError = SystemError(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *pError = "is a directory, not a sound file";
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *pError = SystemError(errno);
                return false;
            }
            return OpenStream(fd, true, pError);
        }
        if (!S_ISREG(st.st_mode)) {
            *pError = "is not a regular file";
            return false;
        }
        if (!m_File.OpenRead(path, pError)) return false;
        return Check(pError);
    }

    // Reads `frames` frames into left and right; a mono file fills both, and so does a stereo file's
    // left channel with leftFeedsBoth. False when the data ends early.
    bool Read(float* pLeft, float* pRight, int frames, bool leftFeedsBoth, std::string* pError) {
        const int channels = m_File.Format().channels;
        // Counts values over all channels: 1200 stereo frames need 2400. The vectors are members,
        // so they are not allocated again once they have reached the block's size.
        const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        long long got;
        if (m_Read == kShorts) {
            m_Shorts.resize(values);
            got = m_File.ReadShorts(m_Shorts.data(), frames);
            // Conversion waits for a full read, so a short one leaves left and right as they were.
            if (got == frames) ShortsToChain(m_Shorts.data(), channels, frames, pLeft, pRight, leftFeedsBoth);
        } else if (m_Read == kInts) {
            m_Ints.resize(values);
            got = m_File.ReadInts(m_Ints.data(), frames);
            if (got == frames) IntsToChain(m_Ints.data(), channels, frames, pLeft, pRight, leftFeedsBoth);
        } else {
            m_Floats.resize(values);
            got = m_File.ReadFloats(m_Floats.data(), frames);
            if (got == frames) FloatsToChain(m_Floats.data(), channels, frames, pLeft, pRight, leftFeedsBoth);
        }
        // RunRender asks for no more than the frames still left by Frames(), so a short count
        // means that data is missing.
        if (got != frames) {
            *pError = "the data ends before its stated length";
            return false;
        }
        return true;
    }

    void Close() { m_File.Close(nullptr); }

    int Rate() const { return m_File.Format().rate; }
    long long Frames() const { return m_File.Frames(); }
    const SoundFormat& Format() const { return m_File.Format(); }

private:
    // Uses a regular file behind the descriptor directly, as with "< take.wav", and copies
    // anything else to a temporary file first. With ownFd the descriptor itself is handed on or
    // closed after the copy; without it a duplicate is used and the caller's stays open.
    bool OpenStream(int fd, bool ownFd, std::string* pError) {
        struct stat st {};
        int readFd = -1;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            readFd = ownFd ? fd : dup(fd);
        } else {
            readFd = CopyToTempFile(fd, pError);
            if (ownFd) close(fd);
            if (readFd < 0) return false;
        }
        if (readFd < 0 || !m_File.OpenReadFd(readFd, pError)) {
            // A negative descriptor here comes from dup, because a failed copy has returned above
            // with its own reason.
            if (readFd < 0) *pError = SystemError(errno);
            return false;
        }
        return Check(pError);
    }

    // Both ways of opening end here. Besides refusing what the chain cannot take, it sets m_Read,
    // so Read must not be called before this has succeeded.
    bool Check(std::string* pError) {
        const SoundFormat& f = m_File.Format();
        if (f.channels != 1 && f.channels != 2) {
            *pError = "unsupported channel count " + std::to_string(f.channels) + ": mono or stereo only";
            return false;
        }
        // The chain is set up at this rate, so the limits apply before anything is allocated for
        // it.
        if (f.rate < 1000 || f.rate > 384000) {
            *pError = "unsupported sampling frequency of " + std::to_string(f.rate) + " Hz";
            return false;
        }
        if (m_File.Truncated()) {
            *pError = "the data ends before its stated length";
            return false;
        }
        if (m_File.Frames() <= 0) {
            *pError = "holds no audio";
            return false;
        }
        // 8 to 32-bit integers are read as integers, so that every value keeps all its bits; up to 16
        // bits as 16-bit values, which the library copies rather than widens.
        const bool upTo16 = f.samples == SoundSamples::kU8 || f.samples == SoundSamples::kS8 ||
                            f.samples == SoundSamples::kS16;
        // kOther is read as floats even if IsIntegerSamples accepts it.
        m_Read = upTo16                                                             ? kShorts
                 : IsIntegerSamples(f.samples) && f.samples != SoundSamples::kOther ? kInts
                                                                                    : kFloats;
        return true;
    }

    CSoundFile m_File;
    // Of the three buffers only the one that m_Read selects grows; the others stay empty.
    std::vector<short> m_Shorts;
    std::vector<int> m_Ints;
    std::vector<float> m_Floats;
    enum { kShorts, kInts, kFloats } m_Read = kShorts;
};

// The output file. A file is written beside its final name (through any symbolic link, to the link's
// target) and renamed into place once complete, so a failed render leaves nothing behind. A device or
// a descriptor's file (/dev/null, /dev/stdout) is written in place. A pipe or socket cannot take back
// the final chunk sizes: the file is made in the temporary folder and then sent whole.
class OutputFile {
public:
    // Picks one of three routes: write in place, write a temporary file to be sent whole, or write
    // a part file to be renamed. For the last, "out.wav" in process 4711 is written as
    // "out.wav.part-4711". On failure the temporary file is removed and *pReason is left for the
    // caller to print.
    bool Open(const std::string& path, const SoundFormat& format, long long frames, std::string* pReason) {
        // Standard output is resolved like any other path, so what it is connected to decides the
        // route.
        const WriteTarget target = ResolveWriteTarget(path == "-" ? "/dev/stdout" : path);
        m_Path = target.path;
        m_bInPlace = target.stream && target.seekable;
        m_bSendWhole = target.stream && !target.seekable;
        if (m_bInPlace) {
            m_TempPath = m_Path;
        } else if (m_bSendWhole) {
            std::error_code ec;
            std::string temp = (std::filesystem::temp_directory_path(ec) / "vexaphon-render-XXXXXX").string();
            const int fd = mkstemp(temp.data());
            if (fd < 0) {
                *pReason = "cannot create a temporary file: " + SystemError(errno);
                return false;
            }
            // Only the unique name is wanted from mkstemp; OpenWrite opens the file again by that
            // name.
            close(fd);
            m_TempPath = temp;
        } else {
            // Being in the same folder as the final name keeps the rename in Finish within one
            // file system, and the process id keeps renders that run side by side apart.
            m_TempPath = m_Path + ".part-" + std::to_string(getpid());
        }
        // Registered before OpenWrite creates the file, and cleared in Finish or Discard. A target
        // written in place is left out, because that path belongs to the user and is not a
        // temporary file.
        if (!m_bInPlace) RemoveFileOnQuitSignal(m_TempPath.c_str());
        m_Samples = format.samples;
        m_bOpen = m_File.OpenWrite(m_TempPath, format, frames, pReason);
        if (!m_bOpen) {
            struct stat st {};
            // When the name turns out to be a folder, that is the clearer reason and replaces the
            // one from OpenWrite.
            if (stat(m_Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) *pReason = SystemError(EISDIR);
            Discard();
        }
        return m_bOpen;
    }

    // Turns one block of separate channels into interleaved stereo at the file's resolution and
    // writes it. 16-bit samples have a route of their own, tested first; what is not integer goes
    // out as floats. Each buffer holds two values per frame.
    bool Write(const float* pLeft, const float* pRight, int frames) {
        if (m_Samples == SoundSamples::kS16) {
            m_Shorts.resize(static_cast<size_t>(frames) * 2);
            ChainToShorts(pLeft, pRight, frames, m_Shorts.data());
            return m_File.WriteShorts(m_Shorts.data(), frames);
        }
        if (IsIntegerSamples(m_Samples)) {
            m_Ints.resize(static_cast<size_t>(frames) * 2);
            ChainToInts(pLeft, pRight, frames, m_Samples, m_Ints.data());
            return m_File.WriteInts(m_Ints.data(), frames);
        }
        m_Floats.resize(static_cast<size_t>(frames) * 2);
        ChainToFloats(pLeft, pRight, frames, m_Floats.data());
        return m_File.WriteFloats(m_Floats.data(), frames);
    }

    // Completes the output in a fixed order: flush, close, then send or rename. The rename comes
    // last, so the final name never shows a half-written file, and it replaces an existing file in
    // one step. On failure the temporary file is gone and *pError holds the reason.
    bool Finish(std::string* pError) {
        // Each path below closes m_File itself, and Discard closes it only while this is set, so
        // clearing it first prevents a second close.
        m_bOpen = false;
        // Every sample must arrive, also on a device (/dev/full); but a device cannot take back the
        // final chunk sizes, so only a file must finish cleanly.
        if (!m_File.Flush(pError)) {
            m_File.Close(nullptr);
            Discard();
            return false;
        }
        if (!m_File.Close(pError) && !m_bInPlace) {
            Discard();
            return false;
        }
        bool ok = true;
        if (m_bSendWhole) {
            ok = SendWhole(pError);
        } else if (!m_bInPlace) {
            std::error_code ec;
            std::filesystem::rename(m_TempPath, m_Path, ec);
            if (ec) {
                *pError = ec.message();
                ok = false;
            }
        }
        if (!ok) Discard();
        // Nothing temporary is left to remove on a signal; after a failure Discard has already
        // cleared the registration.
        if (ok) RemoveFileOnQuitSignal(nullptr);
        return ok;
    }

    // Also runs after a failed Open, or when Open was never reached: m_TempPath is then already
    // gone or empty, and the error_code form of remove reports that instead of throwing. A target
    // written in place is closed but not deleted.
    void Discard() {
        if (m_bOpen) m_File.Close(nullptr);
        m_bOpen = false;
        std::error_code ec;
        if (!m_bInPlace) std::filesystem::remove(m_TempPath, ec);
        RemoveFileOnQuitSignal(nullptr);
    }

    // "No Error." counts as no reason, so a failed write never prints it and the fallback is used.
    std::string Reason(const char* fallback) const {
        const std::string e = m_File.LastError();
        return e.empty() || e == "No Error." ? fallback : e;
    }

private:
    // Copies the finished file into the pipe, then removes it.
    bool SendWhole(std::string* pError) {
        std::string why;
        FILE* in = OpenRegularFile(m_TempPath.c_str(), &why);
        // The pipe is opened only when the finished file could be, so a failure to read it back
        // sends nothing.
        FILE* out = in ? std::fopen(m_Path.c_str(), "wb") : nullptr;
        bool ok = in && out;
        if (!ok) *pError = in ? SystemError(errno) : why;
        std::vector<char> chunk(1 << 16);
        for (size_t n; ok && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
            ok = std::fwrite(chunk.data(), 1, n, out) == n;
        // fclose writes out the last buffered bytes, so its failure is a failed write even when
        // each fwrite succeeded.
        if (out && std::fclose(out) != 0) ok = false;
        if (in) std::fclose(in);
        if (!ok && pError->empty()) *pError = SystemError(errno);
        std::error_code ec;
        // Removed whether or not sending worked; a Discard that follows finds nothing left.
        std::filesystem::remove(m_TempPath, ec);
        return ok;
    }

    CSoundFile m_File;
    // m_Path is the final name and m_TempPath the file being written; in place they are the same.
    std::string m_Path, m_TempPath;
    // At most one of these two is set. With neither, Finish renames the file into place.
    bool m_bInPlace = false;
    bool m_bSendWhole = false;
    std::vector<short> m_Shorts;
    std::vector<int> m_Ints;
    std::vector<float> m_Floats;
    SoundSamples m_Samples = SoundSamples::kS16;
    // True only while m_File is open for writing, which tells Discard whether to close it.
    bool m_bOpen = false;
};

// The output's type from its name and its samples from --format or, without it, the input's own
// (the nearest the type holds); false with the reason when --format asks for what the type cannot hold.
bool ChooseOutputFormat(const RenderOptions& o, const SoundFormat& input, SoundFormat* pFormat,
                        std::string* pError) {
    SoundFormat& f = *pFormat;
    // The chain always delivers two channels, so a mono input gives a stereo file too.
    f.channels = 2;
    f.rate = input.rate;
    if (!ContainerForName(o.output, &f.container)) f.container = SoundContainer::kWav;
    if (f.container == SoundContainer::kOgg) {
        if (o.format != RenderOptions::kKeep) {
            *pError = "Ogg Vorbis is compressed and takes no --format: leave it out";
            return false;
        }
        f.samples = SoundSamples::kVorbis;
        return true;
    }
    // Indexed by the Format value, in the order of the names in ParseRenderArgs. The first entry
    // matches none of those names.
    static const SoundSamples kFromOption[] = {SoundSamples::kS16, SoundSamples::kS8,  SoundSamples::kS16,
                                               SoundSamples::kS24, SoundSamples::kS32, SoundSamples::kF32};
    if (o.format != RenderOptions::kKeep) {
        f.samples = kFromOption[o.format];
        if (!ContainerHolds(f.container, f.samples)) {
            *pError = std::string(ContainerName(f.container)) +
                      " holds 8 to 24-bit samples: use --format s8, " + "s16 or s24";
            return false;
        }
        return true;
    }
    f.samples = input.samples;
    if (f.samples == SoundSamples::kVorbis || f.samples == SoundSamples::kOther)
        f.samples = SoundSamples::kS16;
    // The input's resolution may not fit the output's type: 32-bit input for a container that
    // stops at 24 bits is written with 24, without an error, since no --format was asked for.
    if (!ContainerHolds(f.container, f.samples)) f.samples = SoundSamples::kS24;
    return true;
}

// --cabinet: the impulse response is read before anything is written, and refused as a bad input
// when it is none. Null for none asked for (or "off").
bool ReadCabinet(const RenderOptions& o, std::shared_ptr<const CImpulseResponse>* pIr, FILE* err) {
    pIr->reset();
    if (o.cabinet.empty() || o.cabinet == "off") return true;
    std::string why;
    *pIr = ReadCabinetFile(o.cabinet, &why);
    if (!*pIr) std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
    return *pIr != nullptr;
}

// The cabinet as the command line sets it, before the chain comes up (which prepares the response).
void SetUpCabinet(const RenderOptions& o, std::shared_ptr<const CImpulseResponse> ir) {
    CCabinet& cabinet = g_Dsp.m_Cabinet;
    cabinet.m_fLevel = o.cabinetLevel;
    if (o.cabinet.empty()) return;
    cabinet.m_bOn = ir ? 1 : 0;
    if (ir) cabinet.Load(std::move(ir));
}

// --list-presets and --save-preset without a render: the chain comes up at the default rate.
int RunPresetsOnly(const RenderOptions& o, FILE* out, FILE* err) {
    std::string why;
    if (!PanelsAvailable(o.sets, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return kRenderBadInput;
    }
    SetBlockGlobals(48000.0f, o.block);
    g_Dsp.Release();
    if (!g_Dsp.InitDSP(g_fSamplingFreq, g_iBlockSize, 0)) {  // no block runs: no LFO table is read
        std::fprintf(err, "%s: out of memory for the chain\n", kProgram);
        g_Dsp.Release();
        return kRenderWriteFailed;
    }
    g_XEffects.Init();
    CPresetList presets(0);
    int status = kRenderOk;
    if (!SetUpPresets(presets, o.listPresets, o.preset, o.presetFile, out, err, &why)) {
        status = kRenderBadInput;
    } else {
        ApplyPanelSettings(o.sets, o.mixer);
        if (!o.savePreset.empty() && !SavePresetFile(presets, o.savePreset, &why))
            status = kRenderWriteFailed;
    }
    if (status != kRenderOk) std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
    g_Dsp.Release();
    return status;
}

}  // namespace

int RunRender(const RenderOptions& o, FILE* out, FILE* err) {
    // A render is not real-time: the stages' buffers may take their zero pages at first use.
    struct ZeroPages {
        ZeroPages() { UseZeroPageRegion(true); }
        ~ZeroPages() { UseZeroPageRegion(false); }
    } zeroPages;
    // With the sound on standard output the reports go beside the errors.
    if (o.output == "-") out = err;
    std::string why;
    if (!o.log.empty() && !g_Log.Start(o.log.c_str(), &why)) {
        std::fprintf(err, "%s: %s: the log cannot be written: %s\n", kProgram, o.log.c_str(), why.c_str());
        return kRenderWriteFailed;
    }
    // The registry (and with it the installation folder and its presets) comes from the host.
    for (const std::string& refusal : RegistryInit())
        std::fprintf(err, "the settings override file: %s\n", refusal.c_str());
    CPresetList::SetPresetFolder(o.presetsDir);
    if (o.input.empty()) return RunPresetsOnly(o, out, err);

    // What the command line asked of the chain is checked before the files: the preset is found
    // (or its file read) now and applied once the chain runs at the input's rate.
    CPresetList presets(0);
    int preset = -1;
    if (!PanelsAvailable(o.sets, &why) ||
        !FindPreset(presets, o.listPresets, o.preset, o.presetFile, out, err, &preset, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return kRenderBadInput;
    }
    std::shared_ptr<const CImpulseResponse> cabinet;
    if (!ReadCabinet(o, &cabinet, err)) return kRenderBadInput;
    // A --format the output's type cannot hold is refused whatever the input holds.
    SoundFormat outFormat;
    if (!ChooseOutputFormat(o, SoundFormat(), &outFormat, &why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(), why.c_str());
        return kRenderBadInput;
    }
    std::error_code same;
    if (o.input != "-" && std::filesystem::equivalent(o.input, o.output, same)) {
        std::fprintf(err, "%s: %s: the output would replace its own input; choose another name\n", kProgram,
                     o.output.c_str());
        return kRenderBadInput;
    }
    InputFile in;
    if (!in.Open(o.input, &why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.input.c_str(), why.c_str());
        return kRenderBadInput;
    }

    // Bring the chain up at the file's rate, then set it as a preset would.
    SetBlockGlobals(static_cast<float>(in.Rate()), o.block);
    g_Dsp.Release();
    SetUpCabinet(o, std::move(cabinet));
    CSampleBuffer input;
    // The LFO tables wait until the settings say which the effects read.
    if (!g_Dsp.InitDSP(g_fSamplingFreq, g_iBlockSize, 0) ||
        !input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize)) {
        std::fprintf(err, "%s: out of memory for the chain\n", kProgram);
        input.Free("Input", "Input");
        g_Dsp.Release();
        in.Close();
        return kRenderWriteFailed;
    }
    g_XEffects.Init();
    ApplyPreset(presets, preset);
    // A preset whose cabinet response is missing plays without it, and says so.
    if (!presets.LastError().empty()) std::fprintf(err, "%s: %s\n", kProgram, presets.LastError().c_str());
    ApplyPanelSettings(o.sets, o.mixer);
    if (!g_Dsp.m_Context.AddLfoTables(g_Dsp.LfoTablesInUse())) {
        std::fprintf(err, "%s: out of memory for the chain\n", kProgram);
        input.Free("Input", "Input");
        g_Dsp.Release();
        in.Close();
        return kRenderWriteFailed;
    }
    SetUpTuner(o.tuning, o.string);
    SetUpAnalyser(o.reportAnalyser, o.analyserMode, o.startOctave);
    CAnalyserReport analyserReport;
    analyserReport.Start();

    const long long inputFrames = in.Frames();
    const long long totalFrames = inputFrames + static_cast<long long>(std::llround(o.tail * in.Rate()));
    OutputFile outFile;
    int status = kRenderOk;
    ChooseOutputFormat(o, in.Format(), &outFormat, &why);  // only --format refuses, checked above
    if (!outFile.Open(o.output, outFormat, totalFrames, &why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(), why.c_str());
        status = kRenderWriteFailed;
    }

    const long long reportStep = std::max<long long>(1, in.Rate() / 10);
    long long nextReport = reportStep;

    CSampleBuffer* pIn = &input;
    int index = 0;
    for (long long done = 0; status == kRenderOk && done < totalFrames; done += o.block) {
        // The block's input: file frames first, then silence; the last block is padded. Without
        // --stereo-in the left channel feeds both sides.
        const int fromFile = static_cast<int>(std::clamp<long long>(inputFrames - done, 0, o.block));
        float* l = pIn->pfChannel[0] + index;
        float* r = pIn->pfChannel[1] + index;
        if (fromFile > 0 && !in.Read(l, r, fromFile, !o.stereoIn, &why)) {
            std::fprintf(err, "%s: %s: %s\n", kProgram, o.input.c_str(), why.c_str());
            status = kRenderBadInput;
            break;
        }
        std::fill(l + fromFile, l + o.block, 0.0f);
        std::fill(r + fromFile, r + o.block, 0.0f);

        CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
        g_Dsp.m_Tuner.m_Detector.FlushDiagnostics();  // its log lines, kept off the audio path

        const int frames = static_cast<int>(std::min<long long>(o.block, totalFrames - done));
        if (!outFile.Write(pOut->pfChannel[0] + index, pOut->pfChannel[1] + index, frames)) {
            std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(),
                         outFile.Reason("write failed").c_str());
            status = kRenderWriteFailed;
            break;
        }

        if (o.progress) o.progress(done + frames, totalFrames);
        if (o.reportAnalyser) analyserReport.Poll(out, static_cast<double>(done + frames) / in.Rate());
        while ((o.reportLevels || o.reportTuner) && done + frames >= nextReport) {
            const double t = static_cast<double>(nextReport) / in.Rate();
            if (o.reportLevels) PrintLevelsLine(out, t);
            if (o.reportTuner) PrintTunerLine(out, t);
            nextReport += reportStep;
        }

        // The returned buffer takes the next block's input in its other half.
        pIn = pOut;
        index = index == 0 ? g_iBlockSize : 0;
    }

    in.Close();
    if (status == kRenderOk && !outFile.Finish(&why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(), why.c_str());
        status = kRenderWriteFailed;
    } else if (status != kRenderOk) {
        outFile.Discard();
    }
    if (status == kRenderOk && !o.savePreset.empty() && !SavePresetFile(presets, o.savePreset, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        status = kRenderWriteFailed;
    }
    input.Free("Input", "Input");
    g_Dsp.Release();
    return status;
}

namespace {

// One file of a batch. Its render runs in a child process (the chain is one per process); the child's
// error lines and its progress ("\x01" and a permille) come back through one pipe.
struct BatchJob {
    std::string input, output, name;
    // pid stays -1 when the job could not start, which is how RunBatch tells. fd is -1 before the
    // start and again after the pipe has ended, which keeps the job out of polling.
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  // text received but not yet a whole line
    // Progress of this file from 0 to 1000, as last sent by the child.
    int permille = 0;
    // -1 until the job is over, then its exit status; DrawBatchBar counts 0 and above as done.
    int status = -1;
};

// Forks a child that renders one file and sends its error and progress lines through the pipe. On
// success the job holds the child's pid and the reading end. If pipe or fork fails, pid stays -1,
// status is set, and the message waits in `pending` for RunBatch to print.
void StartBatchJob(const RenderOptions& o, BatchJob* pJob) {
    int fds[2];
    if (pipe(fds) != 0) {
        pJob->status = kRenderWriteFailed;
        pJob->pending = std::string(kProgram) + ": " + pJob->input + ": cannot start: " + SystemError(errno);
        return;
    }
    // Text still in stdio buffers would be copied into the child by the fork and could come out
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FILE* err = fdopen(fds[1], "w");
        if (!err) _exit(kRenderWriteFailed);
        // Line buffering passes each line on at once, so the bar moves during the render and not
        // only at its end.
        setvbuf(err, nullptr, _IOLBF, 0);
        RenderOptions one = o;
        one.inputs.clear();
        one.outDir.clear();
        one.input = pJob->input;
        one.output = pJob->output;
        int last = -1;
        one.progress = [&](long long done, long long total) {
            // 1200 of 48000 frames is 25. A line goes out only when the figure changes, so short
            // blocks in a long file do not flood the pipe.
            const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 1000;
            if (permille != last) std::fprintf(err, "\x01%d\n", permille);
            last = permille;
        };
        // Reports are refused for a batch, so what the render writes to its output stream can be
        // dropped.
        FILE* sink = std::fopen("/dev/null", "w");
        const int status = RunRender(one, sink ? sink : err, err);
        std::fclose(err);
        // _exit skips the exit handlers inherited from the parent; closing `err` just before has
        // already sent its last lines.
        _exit(status);
    }
    // The parent must give up its copy of the writing end, or read would never report the end of
    // the pipe after the child has exited.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        pJob->status = kRenderWriteFailed;
        pJob->pending = std::string(kProgram) + ": " + pJob->input + ": cannot start: " + SystemError(errno);
        return;
    }
    pJob->pid = pid;
    pJob->fd = fds[0];
}

// Reads what a job sent; error lines go to err (above the bar on a terminal). False at its end.
bool ReadBatchJob(BatchJob* pJob, FILE* err, bool terminal) {
    char chunk[4096];
    const ssize_t n = read(pJob->fd, chunk, sizeof chunk);
    // An interrupted read is not the end: true keeps the job open for the next poll.
    if (n < 0 && errno == EINTR) return true;
    if (n > 0) pJob->pending.append(chunk, static_cast<size_t>(n));
    // A read can stop in the middle of a line, and the rest stays in `pending`. Progress that
    // arrives as "42" and then "0" with its newline is therefore taken as 420.
    for (size_t end; (end = pJob->pending.find('\n')) != std::string::npos;) {
        const std::string line = pJob->pending.substr(0, end);
        pJob->pending.erase(0, end + 1);
        if (!line.empty() && line[0] == '\x01') {
            ParseInt(line.substr(1), &pJob->permille);
        } else {
            // On a terminal the bar's line is cleared before the message; RunBatch draws the bar
            // again at the end of its pass.
            std::fprintf(err, "%s%s\n", terminal ? "\r\033[K" : "", line.c_str());
        }
    }
    // Zero marks the end of the pipe, and an error other than an interruption ends the job as
    // well.
    return n > 0;
}

// Shows the average over all files, a failed one counting as complete. Two files at 1000 and 500
// add up to 1500: 1500 * 30 / 2000 fills 22 of the 30 places, and 1500 / 20 prints 75%. The list
// must not be empty, because its size is a divisor; ParseRenderArgs insists on at least one input.
void DrawBatchBar(const std::vector<BatchJob>& jobs, int finished, FILE* err) {
    long long permille = 0;
    for (const BatchJob& j : jobs) permille += j.status >= 0 ? 1000 : j.permille;
    const int width = 30;
    const int filled = static_cast<int>(permille * width / (1000 * static_cast<long long>(jobs.size())));
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(err, "\r\033[K[%s] %3lld%%  %d of %zu files done", bar.c_str(),
                 permille / (10 * static_cast<long long>(jobs.size())), finished, jobs.size());
    std::fflush(err);
}

}  // namespace

int RunBatch(const RenderOptions& o, FILE* err) {
    // A preset that is not there would fail every file alike: it is named once, before any starts.
    RegistryInit();  // each render reports what the override file refused
    CPresetList::SetPresetFolder(o.presetsDir);
    CPresetList presets(0);
    int preset;
    std::string why;
    if (!PanelsAvailable(o.sets, &why) ||
        !FindPreset(presets, false, o.preset, o.presetFile, err, err, &preset, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return kRenderBadInput;
    }
    std::shared_ptr<const CImpulseResponse> cabinet;
    if (!ReadCabinet(o, &cabinet, err)) return kRenderBadInput;
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (!std::filesystem::is_directory(o.outDir, ec)) {
        std::fprintf(err, "%s: %s: cannot make the output folder%s%s\n", kProgram, o.outDir.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return kRenderWriteFailed;
    }
    std::vector<BatchJob> jobs(o.inputs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].input = o.inputs[i];
        jobs[i].name = std::filesystem::path(o.inputs[i]).filename().string();
        jobs[i].output = (std::filesystem::path(o.outDir) / jobs[i].name).string();
        for (size_t k = 0; k < i; ++k) {
            if (jobs[k].name == jobs[i].name) {
                std::fprintf(err, "%s: %s and %s would both be rendered into %s\n", kProgram,
                             jobs[k].input.c_str(), jobs[i].input.c_str(), jobs[i].output.c_str());
                return kRenderBadInput;
            }
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const size_t parallel = static_cast<size_t>(std::max(1, o.jobs > 0 ? o.jobs : cores));
    const bool terminal = isatty(fileno(err)) != 0;

    size_t next = 0, running = 0;
    int finished = 0, failed = 0, worst = kRenderOk;
    auto finish = [&](BatchJob& j) {
        ++finished;
        if (j.status != kRenderOk) {
            ++failed;
            worst = std::max(worst, j.status);
        }
        if (!terminal)
            std::fprintf(err, "%s: %s\n", j.input.c_str(),
                         j.status == kRenderOk ? ("rendered into " + j.output).c_str() : "failed");
    };
    while (finished < static_cast<int>(jobs.size())) {
        while (running < parallel && next < jobs.size()) {
            BatchJob& j = jobs[next++];
            StartBatchJob(o, &j);
            if (j.pid < 0) {
                std::fprintf(err, "%s%s\n", terminal ? "\r\033[K" : "", j.pending.c_str());
                finish(j);
            } else {
                ++running;
            }
        }
        std::vector<pollfd> polls;
        std::vector<BatchJob*> polled;
        for (BatchJob& j : jobs) {
            if (j.fd < 0) continue;
            polls.push_back({j.fd, POLLIN, 0});
            polled.push_back(&j);
        }
        if (!polls.empty() && poll(polls.data(), polls.size(), 250) < 0 && errno != EINTR) break;
        for (size_t k = 0; k < polls.size(); ++k) {
            BatchJob& j = *polled[k];
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR)) || ReadBatchJob(&j, err, terminal))
                continue;
            close(j.fd);
            j.fd = -1;
            int wstatus = 0;
            while (waitpid(j.pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            j.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kRenderWriteFailed;
            --running;
            finish(j);
        }
        if (terminal) DrawBatchBar(jobs, finished, err);
    }
    if (terminal) std::fputs("\n", err);
    std::fprintf(err, "%s: %d of %zu files rendered into %s%s\n", kProgram, finished - failed, jobs.size(),
                 o.outDir.c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return worst;
}
