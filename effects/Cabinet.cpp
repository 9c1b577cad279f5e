#include "effects/Cabinet.h"

#include <fftw3.h>
#include <samplerate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Files.h"
#include "platform/SoundFile.h"

namespace {

// FFTW's planner is not thread-safe; its plans execute on any thread.
std::mutex s_PlannerMutex;

struct FftwFree {
    void operator()(float* p) const { fftwf_free(p); }
};
using Floats = std::unique_ptr<float[], FftwFree>;

Floats ZeroedFloats(size_t n) {
    Floats p(fftwf_alloc_real(std::max<size_t>(n, 1)));
    if (p) std::memset(p.get(), 0, std::max<size_t>(n, 1) * sizeof(float));
    return p;
}

fftwf_complex* Complex(float* p) {
    return reinterpret_cast<fftwf_complex*>(p);
}

// The smallest length from `n` up whose only factors are 2, 3, 5 and 7, which FFTW transforms fast.
int SmoothSize(int n) {
    for (;; ++n) {
        int m = n;
        for (int f : {2, 3, 5, 7})
            while (m % f == 0) m /= f;
        if (m == 1) return n;
    }
}

// sum += x * h over `bins` complex values, interleaved.
void MultiplyAdd(float* __restrict sum, const float* __restrict x, const float* __restrict h, int bins) {
    for (int b = 0; b < 2 * bins; b += 2) {
        const float xr = x[b], xi = x[b + 1], hr = h[b], hi = h[b + 1];
        sum[b] += xr * hr - xi * hi;
        sum[b + 1] += xr * hi + xi * hr;
    }
}

// The response at the stream's rate, band-limited (best sinc). The gain follows the rates' ratio, so
// the cabinet's frequency response is the file's at any stream rate. Empty when out of memory.
std::vector<float> AtRate(const std::vector<float>& h, int rate, float fs) {
    if (static_cast<float>(rate) == fs) return h;
    const double ratio = static_cast<double>(fs) / rate;
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(h.size()) * ratio)) + 1);
    SRC_DATA data{};
    data.data_in = h.data();
    data.input_frames = static_cast<long>(h.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0) return {};
    out.resize(static_cast<size_t>(std::max(1L, data.output_frames_gen)));
    const float scale = static_cast<float>(1.0 / ratio);
    for (float& v : out) v *= scale;
    return out;
}

}  // namespace

bool LoadImpulseResponse(const std::string& path, CImpulseResponse* pIr, std::string* pReason) {
    // A FIFO or a device is refused before libsndfile could wait on it.
    FILE* regular = OpenRegularFile(path.c_str(), pReason);
    if (!regular) return false;
    const int fd = dup(fileno(regular));
    std::fclose(regular);
    CSoundFile file;
    if (fd < 0 || !file.OpenReadFd(fd, pReason)) {
        if (fd < 0) *pReason = SystemError(errno);
        return false;
    }
    const SoundFormat& f = file.Format();
    if (f.channels != 1 && f.channels != 2) {
        *pReason =
            "it has " + std::to_string(f.channels) + " channels; an impulse response is mono or stereo";
        return false;
    }
    if (f.rate < 8000 || f.rate > 384000) {
        *pReason = "its sampling frequency of " + std::to_string(f.rate) + " Hz is not supported";
        return false;
    }
    if (file.Frames() <= 0) {
        *pReason = "it holds no samples";
        return false;
    }
    if (static_cast<double>(file.Frames()) > kMaxImpulseSeconds * f.rate) {
        char text[96];
        std::snprintf(text, sizeof text, "it lasts %.1f s; an impulse response lasts at most %g s",
                      static_cast<double>(file.Frames()) / f.rate, kMaxImpulseSeconds);
        *pReason = text;
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(file.Frames()) * static_cast<size_t>(f.channels));
    // A cut-off file gives what it holds.
    const long long got = file.ReadFloats(frames.data(), file.Frames());
    file.Close(nullptr);
    if (got <= 0) {
        *pReason = "it holds no samples";
        return false;
    }
    CImpulseResponse ir;
    ir.path = path;
    ir.rate = f.rate;
    for (int ch = 0; ch < f.channels; ++ch) {
        ir.channel[ch].resize(static_cast<size_t>(got));
        for (long long n = 0; n < got; ++n) {
            const float v = frames[static_cast<size_t>(n * f.channels + ch)];
            if (!std::isfinite(v)) {
                *pReason = "it holds a sample that is not a finite number (frame " + std::to_string(n) + ")";
                return false;
            }
            ir.channel[ch][static_cast<size_t>(n)] = v;
        }
    }
    *pIr = std::move(ir);
    return true;
}

// One response prepared for a rate and block size. Level 0 convolves the head in partitions of the
// block's size, its newest partition with the block itself; each further level has partitions four
// times those of the level before and starts at twice its partition length into the response, so its
// result is due a whole partition after its input is complete. Every transform is overlap-save.
class CCabinetIr {
public:
    ~CCabinetIr() {
        const std::lock_guard<std::mutex> lock(s_PlannerMutex);
        for (Level& lv : m_Levels) {
            if (lv.forward) fftwf_destroy_plan(lv.forward);
            if (lv.inverse) fftwf_destroy_plan(lv.inverse);
        }
    }

    // Off the audio thread; null when out of memory.
    static CCabinetIr* Build(const CImpulseResponse& src, float fs, int block) {
        std::unique_ptr<CCabinetIr> ir(new (std::nothrow) CCabinetIr);
        if (!ir || !ir->Prepare(src, fs, block)) return nullptr;
        return ir.release();
    }

    // Audio thread: convolves one block of each channel.
    void Process(const float* const in[2], float* const out[2]) {
        m_bHeard = true;
        const int block = m_iBlock;
        for (int ch = 0; ch < 2; ++ch) {
            std::memcpy(m_History[ch].get() + m_iWrite, in[ch], static_cast<size_t>(block) * sizeof(float));
            float* due = m_Due[ch].get() + m_iDue;
            std::memcpy(out[ch], due, static_cast<size_t>(block) * sizeof(float));
            std::memset(due, 0, static_cast<size_t>(block) * sizeof(float));
        }
        m_iWrite = (m_iWrite + block) % m_iHistoryLen;
        for (Level& lv : m_Levels) {
            if (++lv.count < lv.hop) continue;
            lv.count = 0;
            lv.slot = (lv.slot + 1) % lv.parts;
            for (int ch = 0; ch < 2; ++ch) Transform(lv, ch, out[ch]);
        }
        m_iDue = (m_iDue + block) % m_iDueLen;
    }

    // Audio thread: back to silence, for a response heard again after it was off (its history would
    // join the input from before the gap to the input now). Costs a pass over its state.
    void Reset() {
        for (Level& lv : m_Levels) {
            lv.count = lv.slot = 0;
            const size_t spectra = static_cast<size_t>(lv.stride) * static_cast<size_t>(lv.parts);
            for (Floats& line : lv.line) std::memset(line.get(), 0, spectra * sizeof(float));
        }
        for (int ch = 0; ch < 2; ++ch) {
            std::memset(m_History[ch].get(), 0, static_cast<size_t>(m_iHistoryLen) * sizeof(float));
            std::memset(m_Due[ch].get(), 0, static_cast<size_t>(m_iDueLen) * sizeof(float));
        }
        m_iWrite = m_iDue = 0;
        m_bHeard = false;
    }
    bool m_bHeard = false;  // it has run since it was built or reset

private:
    struct Level {
        int n = 0;       // partition length, also the input between two transforms
        int size = 0;    // transform length, at least 2n
        int bins = 0;    // size / 2 + 1
        int stride = 0;  // floats from one spectrum to the next, a whole number of cache lines
        int parts = 0;
        int offset = 0;  // where the first partition starts in the response
        int hop = 0;     // blocks between transforms
        int count = 0;   // blocks since the last one
        int slot = 0;    // the newest input spectrum
        fftwf_plan forward = nullptr, inverse = nullptr;
        Floats spectra[2];  // the response's partitions, per channel of the response
        Floats line[2];     // the input spectra of the last `parts` transforms, per channel
        Floats time;
        Floats sum;
    };

    bool Prepare(const CImpulseResponse& src, float fs, int block) {
        m_iBlock = block;
        m_bStereo = src.Stereo();
        std::vector<float> h[2];
        for (int ch = 0; ch < (m_bStereo ? 2 : 1); ++ch) {
            h[ch] = AtRate(src.channel[ch], src.rate, fs);
            if (h[ch].empty()) return false;
        }
        const int length = static_cast<int>(std::max(h[0].size(), h[1].size()));

        // The levels: each covers the response up to where the next would start.
        for (int n = block, offset = 0;;) {
            Level lv;
            lv.n = n;
            lv.offset = offset;
            lv.hop = n / block;
            lv.count = 0;
            const int next = 4 * n;
            const bool more = length > 2 * next;
            lv.parts = more ? (2 * next - offset) / n : std::max(1, (length - offset + n - 1) / n);
            m_Levels.push_back(std::move(lv));
            if (!more) break;
            offset = 2 * next;
            n = next;
        }

        int longest = 0;
        for (Level& lv : m_Levels) {
            lv.size = SmoothSize(2 * lv.n);
            lv.bins = lv.size / 2 + 1;
            lv.stride = (2 * lv.bins + 15) / 16 * 16;
            longest = std::max(longest, lv.size);
            lv.time = ZeroedFloats(static_cast<size_t>(lv.size));
            lv.sum = ZeroedFloats(static_cast<size_t>(lv.stride));
            if (!lv.time || !lv.sum) return false;
            const size_t spectra = static_cast<size_t>(lv.stride) * static_cast<size_t>(lv.parts);
            for (int ch = 0; ch < 2; ++ch) {
                lv.line[ch] = ZeroedFloats(spectra);
                if (!lv.line[ch]) return false;
                if (ch == 1 && !m_bStereo) continue;
                lv.spectra[ch] = ZeroedFloats(spectra);
                if (!lv.spectra[ch]) return false;
            }
            {
                const std::lock_guard<std::mutex> lock(s_PlannerMutex);
                // Estimated plans: a measured one could differ from run to run, and so would the sound.
                lv.forward =
                    fftwf_plan_dft_r2c_1d(lv.size, lv.time.get(), Complex(lv.sum.get()), FFTW_ESTIMATE);
                lv.inverse =
                    fftwf_plan_dft_c2r_1d(lv.size, Complex(lv.sum.get()), lv.time.get(), FFTW_ESTIMATE);
            }
            if (!lv.forward || !lv.inverse) return false;
            // Each partition's spectrum, with the inverse transform's 1 / size folded in.
            const float scale = 1.0f / static_cast<float>(lv.size);
            for (int ch = 0; ch < (m_bStereo ? 2 : 1); ++ch) {
                for (int k = 0; k < lv.parts; ++k) {
                    std::fill(lv.time.get(), lv.time.get() + lv.size, 0.0f);
                    const int from = lv.offset + k * lv.n;
                    const int to = std::min(from + lv.n, static_cast<int>(h[ch].size()));
                    for (int i = from; i < to; ++i)
                        lv.time[static_cast<size_t>(i - from)] = h[ch][static_cast<size_t>(i)] * scale;
                    fftwf_execute_dft_r2c(lv.forward, lv.time.get(),
                                          Complex(lv.spectra[ch].get() + static_cast<size_t>(k) * lv.stride));
                }
            }
            std::fill(lv.time.get(), lv.time.get() + lv.size, 0.0f);
        }

        // The input history holds the longest transform's input; the due ring the results of the
        // larger levels until their time comes, up to two of the largest partitions ahead.
        m_iHistoryLen = (longest + block - 1) / block * block;
        m_iDueLen = 2 * m_Levels.back().n + block;
        for (int ch = 0; ch < 2; ++ch) {
            m_History[ch] = ZeroedFloats(static_cast<size_t>(m_iHistoryLen));
            m_Due[ch] = ZeroedFloats(static_cast<size_t>(m_iDueLen));
            if (!m_History[ch] || !m_Due[ch]) return false;
        }
        return true;
    }

    // One transform of a level for one channel: the newest input spectrum times every partition, summed
    // over the delay line, back to time; its last n samples are level 0's block or a larger level's
    // share of the blocks a partition ahead.
    void Transform(Level& lv, int ch, float* out) {
        float* time = lv.time.get();
        const float* history = m_History[ch].get();
        // m_iWrite is where the next block goes: the last `size` samples end just before it.
        const int start = ((m_iWrite - lv.size) % m_iHistoryLen + m_iHistoryLen) % m_iHistoryLen;
        const int first = std::min(lv.size, m_iHistoryLen - start);
        std::memcpy(time, history + start, static_cast<size_t>(first) * sizeof(float));
        std::memcpy(time + first, history, static_cast<size_t>(lv.size - first) * sizeof(float));

        float* line = lv.line[ch].get();
        fftwf_execute_dft_r2c(lv.forward, time, Complex(line + static_cast<size_t>(lv.slot) * lv.stride));
        float* sum = lv.sum.get();
        std::memset(sum, 0, static_cast<size_t>(lv.stride) * sizeof(float));
        const float* spectra = lv.spectra[m_bStereo ? ch : 0].get();
        for (int k = 0; k < lv.parts; ++k) {
            const int s = (lv.slot - k + lv.parts) % lv.parts;
            MultiplyAdd(sum, line + static_cast<size_t>(s) * lv.stride,
                        spectra + static_cast<size_t>(k) * lv.stride, lv.bins);
        }
        fftwf_execute_dft_c2r(lv.inverse, Complex(sum), time);

        const float* y = time + lv.size - lv.n;
        if (lv.offset == 0) {
            for (int i = 0; i < lv.n; ++i) out[i] += y[i];
            return;
        }
        // Due from a partition after the block that follows this one.
        float* due = m_Due[ch].get();
        int at = (m_iDue + m_iBlock + lv.n) % m_iDueLen;
        for (int i = 0; i < lv.n; ++i) {
            due[at] += y[i];
            if (++at == m_iDueLen) at = 0;
        }
    }

    int m_iBlock = 0;
    bool m_bStereo = false;
    std::vector<Level> m_Levels;
    Floats m_History[2];
    int m_iHistoryLen = 0;
    int m_iWrite = 0;
    Floats m_Due[2];  // the larger levels' results, added up by the frame they are due at
    int m_iDueLen = 0;
    int m_iDue = 0;  // the current block's place in the due ring
};

CCabinet::~CCabinet() {
    Release();
}

CCabinet& CCabinet::operator=(const CCabinet& other) {
    if (this != &other) {
        Release();
        m_bOn = other.m_bOn;
        m_fLevel = other.m_fLevel;
        m_pSource = other.m_pSource;
    }
    return *this;
}

int CCabinet::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_bStarted = false;
    m_iFadePos = m_iFadeLen = 0;
    if (!m_fOutput.Alloc("Cabinet", "m_fOutput", m_pCtx->m_iBufMonoLen, m_pCtx->m_iBlockSize)) return 0;
    for (CSampleBuffer& wet : m_fWet)
        if (!wet.Alloc("Cabinet", "m_fWet", m_pCtx->m_iBlockSize, m_pCtx->m_iBlockSize)) return 0;
    if (m_pSource && !m_pIr) {
        m_pIr = CCabinetIr::Build(*m_pSource, m_pCtx->m_fSamplingFreq, m_pCtx->m_iBlockSize);
        if (!m_pIr) return 0;
    }
    return 1;
}

void CCabinet::Release() {
    delete m_pPending.exchange(nullptr);
    delete m_pRetired.exchange(nullptr);
    if (m_pFrom != m_pIr) delete m_pFrom;
    delete m_pIr;
    m_pIr = m_pPlaying = m_pFrom = nullptr;
    m_iFadePos = m_iFadeLen = 0;
    m_bStarted = false;
    m_fOutput.Free("Cabinet", "m_fOutput");
    for (CSampleBuffer& wet : m_fWet) wet.Free("Cabinet", "m_fWet");
}

bool CCabinet::Load(std::shared_ptr<const CImpulseResponse> source) {
    if (!m_fOutput.pfChannel[0]) {  // not running: Init prepares it
        m_pSource = std::move(source);
        return true;
    }
    CCabinetIr* ir =
        source ? CCabinetIr::Build(*source, m_pCtx->m_fSamplingFreq, m_pCtx->m_iBlockSize) : nullptr;
    if (source && !ir) return false;
    m_pSource = std::move(source);
    Collect();
    // One posted before and not yet taken is never heard.
    delete m_pPending.exchange(ir, std::memory_order_acq_rel);
    return true;
}

void CCabinet::Collect() {
    if (m_pRetired.load(std::memory_order_acquire))
        delete m_pRetired.exchange(nullptr, std::memory_order_acq_rel);
}

void CCabinet::Retire(CCabinetIr* ir) {
    if (ir) m_pRetired.store(ir, std::memory_order_release);
}

CSampleBuffer* CCabinet::Process(CSampleBuffer* pIn, int index) {
    const int block = m_pCtx->m_iBlockSize;
    bool fading = m_iFadePos < m_iFadeLen;
    // The hand-over, between fades and while the retire slot has room for the response it displaces.
    if (!fading && m_pPending.load(std::memory_order_relaxed) &&
        !m_pRetired.load(std::memory_order_acquire)) {
        CCabinetIr* next = m_pPending.exchange(nullptr, std::memory_order_acq_rel);
        if (m_pIr != m_pPlaying) Retire(m_pIr);  // not heard: it goes at once; else after its fade
        m_pIr = next;
    }
    CCabinetIr* target = m_bOn ? m_pIr : nullptr;
    const float gain = std::pow(10.0f, m_fLevel / 20.0f);
    // What is set before the first block is heard from its first frame.
    if (!m_bStarted) {
        m_bStarted = true;
        m_pPlaying = target;
        m_fGain = gain;
    }
    if (!fading && target != m_pPlaying) {
        m_pFrom = m_pPlaying;
        m_pPlaying = target;
        if (m_pPlaying && m_pPlaying->m_bHeard) m_pPlaying->Reset();
        m_iFadePos = 0;
        m_iFadeLen = std::max(1, static_cast<int>(std::lround(kFadeSeconds * m_pCtx->m_fSamplingFreq)));
        fading = true;
    }
    if (!fading && !m_pPlaying) {
        m_fGain = gain;
        return pIn;
    }

    const float* in[2] = {pIn->pfChannel[0] + index, pIn->pfChannel[1] + index};
    float* wetOld[2] = {m_fWet[0].pfChannel[0], m_fWet[0].pfChannel[1]};
    float* wetNew[2] = {m_fWet[1].pfChannel[0], m_fWet[1].pfChannel[1]};
    if (fading && m_pFrom) m_pFrom->Process(in, wetOld);
    if (m_pPlaying) m_pPlaying->Process(in, wetNew);
    // The level glides over the block; the new sound's share grows over the fade. Off is the dry signal.
    const float g0 = m_fGain, step = (gain - m_fGain) / static_cast<float>(block);
    const float fadeLen = static_cast<float>(std::max(m_iFadeLen, 1));
    for (int ch = 0; ch < 2; ++ch) {
        float* out = m_fOutput.pfChannel[ch] + index;
        for (int i = 0; i < block; ++i) {
            const float g = g0 + step * static_cast<float>(i + 1);
            const float now = m_pPlaying ? g * wetNew[ch][i] : in[ch][i];
            if (!fading) {
                out[i] = now;
                continue;
            }
            const float before = m_pFrom ? g * wetOld[ch][i] : in[ch][i];
            const float share = std::min(1.0f, static_cast<float>(m_iFadePos + i + 1) / fadeLen);
            out[i] = before + share * (now - before);
        }
    }
    m_fGain = gain;
    if (fading) {
        m_iFadePos = std::min(m_iFadeLen, m_iFadePos + block);
        if (m_iFadePos == m_iFadeLen) {
            if (m_pFrom != m_pIr) Retire(m_pFrom);
            m_pFrom = nullptr;
        }
    }
    return &m_fOutput;
}
