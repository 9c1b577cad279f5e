#include "app/Renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/PresetOptions.h"
#include "app/Reports.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "recorder/SampleConvert.h"
#include "recorder/WavFile.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

const char* kProgram = "vexaphon-render";

}  // namespace

const char* RenderUsage() {
    return "Usage: vexaphon-render [options] INPUT.wav OUTPUT.wav\n"
           "       vexaphon-render [--preset ...] [--set ...] --list-presets | --save-preset FILE.qpr\n"
           "\n"
           "Runs a WAV file through Vexaphon's effect chain, block by block, exactly as live audio\n"
           "runs, and writes the result as a stereo WAV file. Use it to re-amp a dry recording.\n"
           "\n"
           "INPUT is a RIFF WAVE file: 8, 16, 24 or 32-bit integer PCM or 32-bit float, mono or\n"
           "stereo, at any sampling frequency (the chain runs at the file's rate). OUTPUT has as many\n"
           "frames as INPUT plus the tail.\n"
           "\n"
           "Options:\n"
           "  --block N            frames per block, 25 to 2000 (default 1200)\n"
           "  --set P:V1,V2,...    switch effect panel P (0 to 21) on and write the values into its\n"
           "                       fields in knob order, as a preset does (times in seconds,\n"
           "                       percentages as fractions, gains in dB). Repeatable. The panels\n"
           "                       and their values are listed at the end.\n"
           "  --preset NAME|NUMBER apply a preset before the --set options, as a click in the preset\n"
           "                       list does: a factory or user preset by its name or list position\n"
           "  --preset-file FILE   apply the preset held in a preset file (.qpr)\n"
           "  --list-presets       print the preset list, position and name: the factory presets,\n"
           "                       then the user presets of the Presets folder\n"
           "  --presets-dir DIR    read user presets from DIR instead of the Presets folder (beside\n"
           "                       the program, or ~/.local/share/vexaphon/Presets when installed)\n"
           "  --save-preset FILE   write the effects switched on at the end as a preset file, as the\n"
           "                       Save button does (.qpr is added; an existing file is replaced)\n"
           "  --mixer VI,BI,VO,BO  input volume, input balance, output volume, output balance\n"
           "                       (default 1,0.5,0.5,0.5)\n"
           "  --tail SECONDS       process that much silence after the input (default 0)\n"
           "  --stereo-in          feed both input channels as they are (default: the left channel\n"
           "                       feeds both, as the live drivers do)\n"
           "  --format s16|s24|f32 output samples (default s16, rounded and saturated; f32 holds the\n"
           "                       chain's values divided by 32768, unrounded)\n"
           "  --log FILE           write the log to FILE (default: no log)\n"
           "  --report levels      print the held input and output peaks every 100 ms of audio\n"
           "  --report tuner       print the tuner's note, frequency, reference and advice every\n"
           "                       100 ms (switch the tuner on with --set 19:)\n"
           "  --report analyser    switch the analyser on and print its loudest band each time the\n"
           "                       display changes\n"
           "  --tuning T           tuner tuning 0 to 5 (5 is standard E) before the run\n"
           "  --string S           tuner string 0 to 5 (0 is the lowest) before the run\n"
           "  --analyser-mode octave|full   analyser layout: semitone bands or the full range\n"
           "  --start-octave N     lowest octave the analyser shows in octave mode\n"
           "  --version            print the version\n"
           "  --help               show this text\n"
           "\n"
           "Exit status: 0 success, 2 bad arguments or unreadable input, 1 output not written.\n";
}

std::string RenderHelp() {
    std::string text = RenderUsage();
    text +=
        "\nPanels for --set, with the values in this order and the range of each (a value outside\n"
        "its range is refused):\n";
    char range[96];
    for (int p = 0; p < kNumPanels; ++p) {
        text += "  " + std::to_string(p) + " " + PanelTitle(p) + ":";
        const int n = PresetFieldCount(p);
        if (n == 0) text += " (no values)";
        for (int i = 0; i < n; ++i) {
            FieldRange r;
            if (!PresetFieldRange(p, i, &r)) continue;
            std::snprintf(range, sizeof range, "%s %g..%g%s%s", r.label, static_cast<double>(r.min),
                          static_cast<double>(r.max), r.unit[0] ? " " : "", r.unit);
            text += std::string(i ? ", " : " ") + range;
        }
        text += "\n";
    }
    return text;
}

bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions* pOptions, std::string* pError) {
    RenderOptions& o = *pOptions;
    std::vector<std::string> positional;
    const ChainOptionTargets chain{&o.block, &o.sets, o.mixer, &o.preset, &o.presetFile};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* pValue) { return TakeOptionValue(args, &i, pValue, pError); };
        const int shared = ParseChainOption(args, &i, chain, pError);
        if (shared < 0) return false;
        if (shared > 0) continue;
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--presets-dir") {
            if (!value(&o.presetsDir)) return false;
            if (o.presetsDir.empty()) {
                *pError = "--presets-dir needs a folder";
                return false;
            }
        } else if (a == "--tail") {
            if (!value(&v)) return false;
            if (!ParseFloat(v, &o.tail) || o.tail < 0 || o.tail > 3600) {
                *pError = "--tail takes seconds from 0 to 3600, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--stereo-in") {
            o.stereoIn = true;
        } else if (a == "--format") {
            if (!value(&v)) return false;
            if (v == "s16") {
                o.format = RenderOptions::kS16;
            } else if (v == "s24") {
                o.format = RenderOptions::kS24;
            } else if (v == "f32") {
                o.format = RenderOptions::kF32;
            } else {
                *pError = "--format takes s16, s24 or f32, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--log") {
            if (!value(&v)) return false;
            o.log = v;
        } else if (a == "--report") {
            if (!value(&v)) return false;
            if (v == "levels") {
                o.reportLevels = true;
            } else if (v == "tuner") {
                o.reportTuner = true;
            } else if (v == "analyser") {
                o.reportAnalyser = true;
            } else {
                *pError = "--report takes levels, tuner or analyser, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--tuning" || a == "--string") {
            if (!value(&v)) return false;
            int n;
            if (!ParseInt(v, &n) || n < 0 || n > 5) {
                *pError = a + " takes a number from 0 to 5, not \"" + v + "\"";
                return false;
            }
            (a == "--tuning" ? o.tuning : o.string) = n;
        } else if (a == "--analyser-mode") {
            if (!value(&v)) return false;
            if (v == "octave") {
                o.analyserMode = 1;
            } else if (v == "full") {
                o.analyserMode = 0;
            } else {
                *pError = "--analyser-mode takes octave or full, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--start-octave") {
            if (!value(&v)) return false;
            if (!ParseInt(v, &o.startOctave) || o.startOctave < 0 || o.startOctave > 8) {
                *pError = "--start-octave takes a number from 0 to 8, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--save-preset") {
            if (!value(&v)) return false;
            if (v.empty()) {
                *pError = a + " needs a value";
                return false;
            }
            o.savePreset = v;
        } else if (a == "--list-presets") {
            o.listPresets = true;
        } else if (a.size() > 1 && a[0] == '-') {
            *pError = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (o.help || o.version) return true;
    // Listing or saving presets needs no audio.
    if (positional.empty() && (o.listPresets || !o.savePreset.empty())) return true;
    if (positional.size() != 2) {
        *pError = "expected INPUT.wav and OUTPUT.wav (see --help)";
        return false;
    }
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

namespace {

// The reason of a WAV file's last failure, with the system's error text when there is one.
std::string WavReason(const CWavFile& wav, const char* fallback) {
    std::string reason = wav.LastError()[0] ? wav.LastError() : fallback;
    if (wav.SystemErrorNumber()) reason += ": " + SystemError(wav.SystemErrorNumber());
    return reason;
}

// The input file, opened and checked, read block by block as floats on the chain's scale.
class InputFile {
public:
    bool Open(const std::string& path, std::string* pError) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            *pError = "is a directory, not a WAV file";
            return false;
        }
        if (FAILED(m_Wav.Open(path.c_str(), nullptr, 1))) {
            *pError = WavReason(m_Wav, "cannot open file");
            return false;
        }
        const WAVEFORMATEX* f = m_Wav.m_pwfx;
        int tag = WavFormatTag(f);
        m_iChannels = f->nChannels;
        m_iBits = f->wBitsPerSample;
        m_bFloat = tag == 3;
        m_iRate = static_cast<int>(f->nSamplesPerSec);
        if (tag != 1 && tag != 3) {
            *pError = "unsupported sample format (tag " + std::to_string(tag) + "): PCM or 32-bit float only";
            return false;
        }
        if (m_iChannels != 1 && m_iChannels != 2) {
            *pError = "unsupported channel count " + std::to_string(m_iChannels) + ": mono or stereo only";
            return false;
        }
        if (m_bFloat ? m_iBits != 32 : (m_iBits != 8 && m_iBits != 16 && m_iBits != 24 && m_iBits != 32)) {
            *pError = "unsupported sample size of " + std::to_string(m_iBits) + " bits";
            return false;
        }
        if (m_iRate < 1000 || m_iRate > 384000) {
            *pError = "unsupported sampling frequency of " + std::to_string(m_iRate) + " Hz";
            return false;
        }
        m_iFrameBytes = m_iChannels * (m_iBits / 8);
        m_llFrames = m_Wav.DataBytes() / static_cast<unsigned>(m_iFrameBytes);
        return true;
    }

    // Reads `frames` frames into left and right (a mono file fills both); false when the data ends early.
    bool Read(float* pLeft, float* pRight, int frames, std::string* pError) {
        m_Bytes.resize(static_cast<size_t>(frames) * static_cast<size_t>(m_iFrameBytes));
        UINT got = 0;
        HRESULT hr = m_Wav.Read(m_Bytes.data(), static_cast<UINT>(m_Bytes.size()), &got);
        if (FAILED(hr) || got != m_Bytes.size()) {
            *pError = m_Wav.LastError()[0] ? m_Wav.LastError() : "the data ends before its stated length";
            return false;
        }
        const int sampleBytes = m_iBits / 8;
        for (int i = 0; i < frames; ++i) {
            const BYTE* p = m_Bytes.data() + static_cast<size_t>(i) * static_cast<size_t>(m_iFrameBytes);
            pLeft[i] = WavSampleToFloat(p, m_iBits, m_bFloat);
            pRight[i] = m_iChannels == 2 ? WavSampleToFloat(p + sampleBytes, m_iBits, m_bFloat) : pLeft[i];
        }
        return true;
    }

    void Close() { m_Wav.Close(); }

    int Rate() const { return m_iRate; }
    long long Frames() const { return m_llFrames; }

private:
    CWavFile m_Wav;
    std::vector<BYTE> m_Bytes;
    int m_iChannels = 0, m_iBits = 0, m_iRate = 0, m_iFrameBytes = 0;
    bool m_bFloat = false;
    long long m_llFrames = 0;
};

// The output file. A file is written beside its final name (through any symbolic link, to the link's
// target) and renamed into place once complete, so a failed render leaves nothing behind. A device or
// a descriptor's file (/dev/null, /dev/stdout) is written in place. A pipe or socket cannot take back
// the final chunk sizes: the file is made in the temporary folder and then sent whole.
class OutputFile {
public:
    bool Open(const std::string& path, int rate, RenderOptions::Format format, std::string* pReason) {
        const WriteTarget target = ResolveWriteTarget(path);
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
            close(fd);
            m_TempPath = temp;
        } else {
            m_TempPath = m_Path + ".part-" + std::to_string(getpid());
        }
        if (!m_bInPlace) RemoveFileOnQuitSignal(m_TempPath.c_str());
        m_Format = format;
        m_iBits = format == RenderOptions::kS16 ? 16 : (format == RenderOptions::kS24 ? 24 : 32);
        WAVEFORMATEX f{};
        f.wFormatTag = format == RenderOptions::kF32 ? 3 : 1;
        f.nChannels = 2;
        f.nSamplesPerSec = static_cast<DWORD>(rate);
        f.wBitsPerSample = static_cast<WORD>(m_iBits);
        f.nBlockAlign = static_cast<WORD>(2 * m_iBits / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        f.cbSize = 0;
        m_bOpen = SUCCEEDED(m_Wav.Open(m_TempPath.c_str(), &f, 2));
        if (!m_bOpen) {
            *pReason = WavReason(m_Wav, "cannot create the file");
            Discard();
        }
        return m_bOpen;
    }

    bool Write(const float* pLeft, const float* pRight, int frames) {
        const int sampleBytes = m_iBits / 8;
        const bool isFloat = m_Format == RenderOptions::kF32;
        m_Bytes.resize(static_cast<size_t>(frames) * 2 * static_cast<size_t>(sampleBytes));
        BYTE* p = m_Bytes.data();
        for (int i = 0; i < frames; ++i) {
            FloatToWavSample(pLeft[i], p, m_iBits, isFloat);
            FloatToWavSample(pRight[i], p + sampleBytes, m_iBits, isFloat);
            p += 2 * sampleBytes;
        }
        UINT written = 0;
        HRESULT hr = m_Wav.Write(static_cast<UINT>(m_Bytes.size()), m_Bytes.data(), &written);
        return SUCCEEDED(hr) && written == m_Bytes.size();
    }

    bool Finish(std::string* pError) {
        m_bOpen = false;
        // A device cannot take back the final chunk sizes; only a file must finish cleanly.
        if (FAILED(m_Wav.Close()) && !m_bInPlace) {
            *pError = WavReason(m_Wav, "cannot finish writing");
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
        if (ok) RemoveFileOnQuitSignal(nullptr);
        return ok;
    }

    void Discard() {
        if (m_bOpen) m_Wav.Close();
        m_bOpen = false;
        std::error_code ec;
        if (!m_bInPlace) std::filesystem::remove(m_TempPath, ec);
        RemoveFileOnQuitSignal(nullptr);
    }

    std::string Reason(const char* fallback) const { return WavReason(m_Wav, fallback); }

private:
    // Copies the finished file into the pipe, then removes it.
    bool SendWhole(std::string* pError) {
        std::string why;
        FILE* in = OpenRegularFile(m_TempPath.c_str(), &why);
        FILE* out = in ? std::fopen(m_Path.c_str(), "wb") : nullptr;
        bool ok = in && out;
        if (!ok) *pError = in ? SystemError(errno) : why;
        std::vector<char> chunk(1 << 16);
        for (size_t n; ok && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
            ok = std::fwrite(chunk.data(), 1, n, out) == n;
        if (out && std::fclose(out) != 0) ok = false;
        if (in) std::fclose(in);
        if (!ok && pError->empty()) *pError = SystemError(errno);
        std::error_code ec;
        std::filesystem::remove(m_TempPath, ec);
        return ok;
    }

    CWavFile m_Wav;
    std::string m_Path, m_TempPath;
    bool m_bInPlace = false;
    bool m_bSendWhole = false;
    std::vector<BYTE> m_Bytes;
    RenderOptions::Format m_Format = RenderOptions::kS16;
    int m_iBits = 16;
    bool m_bOpen = false;
};

// --list-presets and --save-preset without a render: the chain comes up at the default rate.
int RunPresetsOnly(const RenderOptions& o, FILE* out, FILE* err) {
    std::string why;
    if (!PanelsAvailable(o.sets, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return kRenderBadInput;
    }
    SetBlockGlobals(48000.0f, o.block);
    g_Dsp.Release();
    if (!g_Dsp.InitDSP()) {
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
    if (!o.log.empty()) g_Log.Start(o.log.c_str());
    // The registry (and with it the installation folder and its presets) comes from the host.
    for (const std::string& refusal : RegistryInit())
        std::fprintf(err, "registry file: %s\n", refusal.c_str());
    CPresetList::SetPresetFolder(o.presetsDir);
    if (o.input.empty()) return RunPresetsOnly(o, out, err);

    std::string why;
    InputFile in;
    if (!in.Open(o.input, &why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.input.c_str(), why.c_str());
        return kRenderBadInput;
    }
    if (!PanelsAvailable(o.sets, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        in.Close();
        return kRenderBadInput;
    }

    // Bring the chain up at the file's rate, then set it as a preset would.
    SetBlockGlobals(static_cast<float>(in.Rate()), o.block);
    g_Dsp.Release();
    CSampleBuffer input;
    if (!g_Dsp.InitDSP() || !input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize)) {
        std::fprintf(err, "%s: out of memory for the chain\n", kProgram);
        input.Free("Input", "Input");
        g_Dsp.Release();
        in.Close();
        return kRenderWriteFailed;
    }
    g_XEffects.Init();
    CPresetList presets(0);
    if (!SetUpPresets(presets, o.listPresets, o.preset, o.presetFile, out, err, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        input.Free("Input", "Input");
        g_Dsp.Release();
        in.Close();
        return kRenderBadInput;
    }
    ApplyPanelSettings(o.sets, o.mixer);
    SetUpTuner(o.tuning, o.string);
    SetUpAnalyser(o.reportAnalyser, o.analyserMode, o.startOctave);
    CAnalyserReport analyserReport;
    analyserReport.Start();

    OutputFile outFile;
    int status = kRenderOk;
    if (!outFile.Open(o.output, in.Rate(), o.format, &why)) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(), why.c_str());
        status = kRenderWriteFailed;
    }

    const long long inputFrames = in.Frames();
    const long long totalFrames = inputFrames + static_cast<long long>(std::llround(o.tail * in.Rate()));
    std::vector<float> left(static_cast<size_t>(o.block)), right(static_cast<size_t>(o.block));
    std::vector<float> outLeft(static_cast<size_t>(o.block)), outRight(static_cast<size_t>(o.block));
    const long long reportStep = std::max<long long>(1, in.Rate() / 10);
    long long nextReport = reportStep;

    CSampleBuffer* pIn = &input;
    int index = 0;
    for (long long done = 0; status == kRenderOk && done < totalFrames; done += o.block) {
        // The block's input: file frames first, then silence; the last block is padded.
        int fromFile = static_cast<int>(std::clamp<long long>(inputFrames - done, 0, o.block));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (fromFile > 0 && !in.Read(left.data(), right.data(), fromFile, &why)) {
            std::fprintf(err, "%s: %s: %s\n", kProgram, o.input.c_str(), why.c_str());
            status = kRenderBadInput;
            break;
        }
        float* l = pIn->pfChannel[0] + index;
        float* r = pIn->pfChannel[1] + index;
        for (int i = 0; i < o.block; ++i) {
            l[i] = left[static_cast<size_t>(i)];
            r[i] = o.stereoIn ? right[static_cast<size_t>(i)] : left[static_cast<size_t>(i)];
        }

        CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
        g_Dsp.m_Tuner.m_Detector.FlushDiagnostics();  // its log lines, kept off the audio path

        int frames = static_cast<int>(std::min<long long>(o.block, totalFrames - done));
        std::copy(pOut->pfChannel[0] + index, pOut->pfChannel[0] + index + frames, outLeft.begin());
        std::copy(pOut->pfChannel[1] + index, pOut->pfChannel[1] + index + frames, outRight.begin());
        if (!outFile.Write(outLeft.data(), outRight.data(), frames)) {
            std::fprintf(err, "%s: %s: %s\n", kProgram, o.output.c_str(),
                         outFile.Reason("write failed").c_str());
            status = kRenderWriteFailed;
            break;
        }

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
