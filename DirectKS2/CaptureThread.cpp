/*
 * Runs one streaming session on its thread: set-up goes from filters to pins to buffers to the
 * chain, then a single wait loop serves eight packet events and four command events. Captured
 * bytes pass from the capture ring through float work buffers and the chain into the render ring.
 * KsRun gathers the pins, memory and events, so a failure part-way can hand back what exists so
 * far. The failure paths and the normal end release first, then publish g_iKsThreadState, then
 * message the window, and that order must stay.
 */
#include "DirectKS2/CaptureThread.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DirectKS2/audfilter.h"
#include "DirectKS2/audpin.h"
#include "DirectKS2/enum.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/Memory.h"
#include "platform/AlsaMidi.h"
#include "platform/MessageBox.h"
#include "platform/Realtime.h"

CSampleBuffer g_KsInput;
std::atomic<int> g_iKsThreadState{0};
std::atomic<long long> g_llKsFramesProcessed{0};

namespace {

constexpr int kPackets = 8;  // 0 to 3 capture, 4 to 7 render
constexpr int kWaitHandles = 12;
constexpr int kRingPackets = 5;  // packets per ring at most: the four in flight and one more

struct Packet {
    KSSTREAM_HEADER header;
    OVERLAPPED overlapped;
};

// Everything one run of the thread holds; released when it ends, whichever way.
struct KsRun {
    CKsEnumFilters* pCaptureEnum = nullptr;
    CKsEnumFilters* pRenderEnum = nullptr;
    CKsAudFilter* pCaptureFilter = nullptr;
    CKsAudPin* pCapturePin = nullptr;  // the capture filter's
    CKsAudPin* pRenderPin = nullptr;   // ours
    uint8_t* pCaptureRing = nullptr;
    uint8_t* pRenderRing = nullptr;
    float* pInWork = nullptr;
    float* pOutWork = nullptr;
    size_t nWork = 0;
    HANDLE hPacketEvents[kPackets] = {};

    // The capture pin is only closed, because its filter owns and deletes it, while the render pin
    // is deleted here. Both go before the rings their pending requests point into and the events
    // those requests signal. FreeFloats needs nWork, so the reset to an empty KsRun comes last.
    void Release() {
        if (pCapturePin) pCapturePin->ClosePin();
        delete pRenderPin;
        delete pCaptureEnum;  // with the capture filter and its pins
        delete pRenderEnum;
        std::free(pCaptureRing);
        std::free(pRenderRing);
        pInWork = FreeFloats(pInWork, nWork);
        pOutWork = FreeFloats(pOutWork, nWork);
        for (HANDLE& h : hPacketEvents) {
            if (h) CloseHandle(h);
            h = nullptr;
        }
        g_KsInput.Free("Input", "Input");
        *this = KsRun();
    }
};

WAVEFORMATEX StereoPcm16(int f) {
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = 2;
    w.nSamplesPerSec = static_cast<uint32_t>(f);
    w.nAvgBytesPerSec = static_cast<uint32_t>(4 * f);
    w.nBlockAlign = 4;
    w.wBitsPerSample = 16;
    w.cbSize = 18;
    return w;
}

// Steps `index` filters on along the list, staying on the last one.
CKsAudFilter* PickFilter(const CKsEnumFilters* pEnum, int index) {
    // An index past the end gives the last filter (7 in a list of three gives the third), a
    // negative one the first, and an empty list null.
    auto* n = pEnum->m_Filters.Head();
    if (!n) return nullptr;
    for (int i = 0; i < index && n->pNext; ++i) n = n->pNext;
    return static_cast<CKsAudFilter*>(n->pData);
}

// Releases before reporting, because the report's message may lead the window to start the next
// thread, and sets the state before a box can block. The result is the thread's exit code, so
// callers return it directly.
DWORD FailSetUp(KsRun* pRun, const char* szText, HRESULT hr, const char* szBoxText = nullptr) {
    pRun->Release();
    g_iKsThreadState.store(-1);
    ReportKsFailure(szText, hr, szBoxText);
    return 1;
}

// Truncated toward zero, keeping the low 16 bits: values beyond the 16-bit range wrap.
inline int16_t ToSample(float v) {
    // The negated test also catches NaN, which fails the comparison. Converting NaN or a magnitude
    // of 2^31 or more to int32_t would be undefined, so those become 0.
    if (!(std::fabs(v) < 2147483648.0f)) return 0;
    // 40000.7 becomes 40000, or 0x9C40, which reads as -25536; -32769 comes out as 32767.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v))));
}

}  // namespace

const char* const g_szNoCaptureDevice =
    "No ALSA device to record from was found.\n\nConnect a sound card (aplay -L and arecord -L list what "
    "ALSA "
    "offers), or start a JACK server (jackd, or PipeWire with pipewire-jack) and choose JACK in Options.";
const char* const g_szNoPlaybackDevice =
    "No ALSA device to play to was found.\n\nConnect a sound card (aplay -L lists what ALSA offers), or "
    "start "
    "a JACK server (jackd, or PipeWire with pipewire-jack) and choose JACK in Options.";

void ReportKsFailure(const char* szText, HRESULT hr, const char* szBoxText) {
    char line[1024];
    std::snprintf(line, sizeof line, "CaptureThreadProc() FAILED %s.  hr = 0x%08x\n\n", szText,
                  static_cast<unsigned>(hr));
    g_Log.Print(line);
    // CaptureThreadProc sets g_iPinFailure just before it reports a pin it could not make, which
    // selects the audio-device dialog if that hook is installed.
    if (g_iPinFailure && g_AudioShellHooks.pfnAudioErrorDialog)
        g_AudioShellHooks.pfnAudioErrorDialog();
    else
        MessageBoxA(g_hWnd, szBoxText ? szBoxText : szText, "Audio sampling failed", MB_OK);
    SendMessageA(g_hWnd, CM_EXIT_THREAD, 0, E_FAIL);
}

// The command handles stay the caller's: they are copied into the wait array and Release does not
// close them, so they must stay open until the thread ends.
DWORD CaptureThreadProc(void* pParam) {
    HANDLE* pCommands = static_cast<HANDLE*>(pParam);
    CDenormalsFlushed flushed;
    KsRun run;
    HRESULT hr = S_OK;
    char text[512];

    g_iNumCaptureDevices = 0;
    g_iNumRenderDevices = 0;
    run.pCaptureEnum = new (std::nothrow) CKsEnumFilters(&hr);
    if (!run.pCaptureEnum) return FailSetUp(&run, "Failed to allocate capture CKsEnumFilters", E_OUTOFMEMORY);
    if (FAILED(hr)) return FailSetUp(&run, "Failed to create capture CKsEnumFilters", hr);
    run.pRenderEnum = new (std::nothrow) CKsEnumFilters(&hr);
    if (!run.pRenderEnum) return FailSetUp(&run, "Failed to allocate Render CKsEnumFilters", E_OUTOFMEMORY);
    if (FAILED(hr)) return FailSetUp(&run, "Failed to create capture CKsEnumFilters", hr);

    const GUID captureCategories[2] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
    hr = run.pCaptureEnum->EnumFilters(eAudCap, captureCategories, 2, 1, 1, 1);
    if (FAILED(hr)) {
        std::snprintf(
            text, sizeof text,
            "DirectKs couldn't find a compatible recording filter.\nPlease download and install the "
            "Asio4All universal driver\nfrom here: %s",
            g_szDriverDownloadAddress);
        return FailSetUp(&run, text, hr, g_szNoCaptureDevice);
    }
    const GUID renderCategories[2] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
    hr = run.pRenderEnum->EnumFilters(eAudRen, renderCategories, 2, 1, 0, 1);
    if (FAILED(hr)) {
        std::snprintf(text, sizeof text,
                      "DirectKs couldn't find a compatible playback filter.\nPlease download and install the "
                      "Asio4All universal driver\nfrom here: %s",
                      g_szDriverDownloadAddress);
        return FailSetUp(&run, text, hr, g_szNoPlaybackDevice);
    }
    run.pCaptureFilter = PickFilter(run.pCaptureEnum, g_iCaptureDevice);
    if (!run.pCaptureFilter) return FailSetUp(&run, "No filters available for capturing", hr);
    CKsAudFilter* pRenderFilter = PickFilter(run.pRenderEnum, g_iRenderDevice);
    if (!pRenderFilter) return FailSetUp(&run, "No filters available for rendering", hr);

    // The requested frequency, else the first of the fall-back list (from its second entry) that
    // the capture pin takes.
    const int requested = static_cast<int>(g_fRequestedSamplingFreq);
    g_Log.Print("\nCapture : trying requested sampling Frequency = ", requested);
    g_Log.Print(" ");
    WAVEFORMATEX wfx = StereoPcm16(requested);
    run.pCapturePin = run.pCaptureFilter->CreateCapturePin(&wfx, 0);
    if (run.pCapturePin) {
        g_Log.Print("Created capture pin, sampling frequency = ", requested);
        g_Log.Print(" ");
        g_fSamplingFreq = g_fRequestedSamplingFreq;
    } else {
        for (int i = 1; i < g_iSampleRateCount[0] && !run.pCapturePin; ++i) {
            const int f = g_iSampleRateTable[0][i];
            g_Log.Print("Capture : trying this sampling Frequency = ", f);
            wfx = StereoPcm16(f);
            run.pCapturePin = run.pCaptureFilter->CreateCapturePin(&wfx, 0);
            if (run.pCapturePin) {
                g_Log.Print("Sampling Frequency = ", f);
                g_fSamplingFreq = static_cast<float>(f);
            }
        }
    }
    if (!run.pCapturePin) {
        // Has to be set before FailSetUp, whose report reads it: 1 is used for the capture pin, 2
        // for the render pin.
        g_iPinFailure = 1;
        return FailSetUp(&run, "No audio pins available for recording", hr);
    }
    // Copied before the render pin is made, because g_iKsMaxSampleFrequency follows whichever
    // range last accepted a format and could then hold the render side's limit.
    g_iMaxSamplingFreq = g_iKsMaxSampleFrequency;
    g_fLastSamplingFreq = g_fSamplingFreq;

    // The render pin gets the agreed capture frequency with no fall-back list: the loop plays one
    // block for each block captured, so both sides need the same rate.
    wfx = StereoPcm16(static_cast<int>(g_fSamplingFreq));
    run.pRenderPin = pRenderFilter->CreateRenderPin(&wfx, 0);
    if (!run.pRenderPin) {
        g_iPinFailure = 2;
        return FailSetUp(&run, "No audio pins available for rendering", hr);
    }
    g_Log.Print("Created render pin, sampling Frequency = ", static_cast<int>(g_fSamplingFreq));

    // Sizes: a packet is one block of 16-bit stereo frames; each ring is a whole number of packets,
    // about one byte per hertz, and at least one packet. The render side plays what the capture side
    // wrote one revolution earlier, so the ring is also the latency: it is kept to one packet more
    // than the four in flight each way (a quarter of a second otherwise, whatever the block size).
    const int B = g_iRequestedBlockSize;
    const int F = static_cast<int>(g_fSamplingFreq);
    cbPartialBuffer = 4 * B;
    // At 48000 Hz, B = 64 gives packets of 256 bytes and 47872 bytes of ring, cut to 5 * 256 =
    // 1280. B = 4096 gives packets of 16384 bytes and keeps 32768, two packets. With B = 16384 a
    // packet is 65536 bytes, the division yields 0, and the last test raises R to one packet. B
    // must be above zero, as it is part of the divisor.
    int R = F / cbPartialBuffer * cbPartialBuffer;
    if (R > kRingPackets * cbPartialBuffer) R = kRingPackets * cbPartialBuffer;
    if (R < cbPartialBuffer) R = cbPartialBuffer;
    SetBlockGlobals(g_fSamplingFreq, B);
    g_iBufWordLen = R / 2;
    run.nWork = static_cast<size_t>(g_iBufWordLen);
    run.pCaptureRing = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(R), 1));
    run.pRenderRing = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(R), 1));
    run.pInWork = AllocFloats(run.nWork);
    run.pOutWork = AllocFloats(run.nWork);
    if (!run.pCaptureRing || !run.pRenderRing || !run.pInWork || !run.pOutWork)
        return FailSetUp(&run, "Out of memory", E_OUTOFMEMORY);
    std::memset(run.pInWork, 0, run.nWork * sizeof(float));
    std::memset(run.pOutWork, 0, run.nWork * sizeof(float));

    std::snprintf(text, sizeof text, "\ncbPartialBuffer = %d , cPackets = %d", cbPartialBuffer, kPackets);
    g_Log.Print(text);

    HANDLE handles[kWaitHandles];
    for (int k = 0; k < kPackets; ++k) {
        // Capture events reset themselves when the wait returns; render events, from 4 on, are
        // manual-reset. A render event met before playback may start is passed over and stays
        // signalled, so the loop finds it again once two capture packets are out; an auto-reset
        // event would lose that wake-up and its packet would not start. The loop never resets them
        // itself, which leaves that to the overlapped request.
        run.hPacketEvents[k] = CreateEventA(nullptr, k >= 4, 0, nullptr);
        if (!run.hPacketEvents[k]) return FailSetUp(&run, "Out of memory", E_OUTOFMEMORY);
        handles[k] = run.hPacketEvents[k];
    }
    for (int c = 0; c < 4; ++c) handles[kPackets + c] = pCommands[c];

    g_Dsp.Release();
    // This failure does not go through FailSetUp: no box is shown, and both the exit code and the
    // message carry E_OUTOFMEMORY.
    if (!g_Dsp.InitDSP() || !g_KsInput.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize)) {
        g_Log.Print("CaptureThreadProc() InitDSP() FAILED");
        run.Release();
        g_iKsThreadState.store(-1);
        SendMessageA(g_hWnd, CM_EXIT_THREAD, 0, E_OUTOFMEMORY);
        return static_cast<DWORD>(E_OUTOFMEMORY);
    }
    CSampleBuffer* pIn = &g_KsInput;

    g_Log.Print("\ng_dwMemCount      = ", g_dwMemCount);
    g_Log.Print("g_dwMemBlockCount = ", g_dwMemBlockCount);
    g_Log.Print("");
    g_Log.PrintMemory();

    // Pending requests point at these headers and OVERLAPPED structures on the stack, so Release
    // has to close the pins before the function returns.
    Packet packets[kPackets];
    std::memset(packets, 0, sizeof packets);
    KSSTATE state = KSSTATE_STOP;
    int captureOffset = 0, renderOffset = 0, workIndex = 0, p = 0;
    int started = 0;  // counts to 4, then stays: render packets flow once two capture packets went out
    const int n = cbPartialBuffer / 2;
    // Zeroed before the state turns to 1, so a program that waits for streaming does not read the
    // last run's count.
    g_llKsFramesProcessed.store(0);
    g_iKsThreadState.store(1);

    for (bool exit = false; !exit;) {
        const DWORD w = WaitForMultipleObjects(kWaitHandles, handles, 0, INFINITE);
        // A failed wait leaves the loop but still takes the ordinary way out below, ending with
        // state 2 and exit code 0.
        if (w == WAIT_FAILED) {
            g_Log.Print("CaptureThreadProc() WaitForMultipleObjects WAIT_FAILED");
            break;
        }
        if (w == WAIT_TIMEOUT) {
            g_Log.Print("CaptureThreadProc() WaitForMultipleObjects WAIT_TIMEOUT");
            break;
        }
        const DWORD k = w - WAIT_OBJECT_0;
        if (k < 4) {
            if (state == KSSTATE_STOP) continue;
            // Refill capture packet k at the capture ring's write offset.
            Packet& pk = packets[k];
            std::memset(&pk, 0, sizeof pk);
            pk.header.Size = sizeof(KSSTREAM_HEADER);
            pk.header.PresentationTime.Numerator = 1;
            pk.header.PresentationTime.Denominator = 1;
            pk.header.FrameExtent = static_cast<uint32_t>(cbPartialBuffer);
            pk.header.Data = run.pCaptureRing + captureOffset;
            pk.overlapped.hEvent = handles[k];
            hr = run.pCapturePin->ReadData(&pk.header, &pk.overlapped);
            captureOffset += cbPartialBuffer;
            if (captureOffset >= R) captureOffset = 0;
            if (started < 4) started += 2;
        } else if (k < 8) {
            if (started < 4 || state == KSSTATE_STOP) continue;
            // One block from the capture ring through the chain into render packet k.
            const auto* src = reinterpret_cast<const int16_t*>(run.pCaptureRing + renderOffset);
            auto* dst = reinterpret_cast<int16_t*>(run.pRenderRing + renderOffset);
            float* in = run.pInWork + workIndex;
            float* out = run.pOutWork + workIndex;
            for (int j = 0; j < n; ++j) in[j] = static_cast<float>(src[j]);
            float* left = pIn->pfChannel[0] + p;
            float* right = pIn->pfChannel[1] + p;
            // Only the first sample of each stereo frame is used, and it feeds both channels; the
            // second is dropped. Nothing is scaled, so the chain gets values in the 16-bit range,
            // and ToSample expects the same range back.
            for (int i = 0; i < B; ++i) left[i] = right[i] = in[2 * i];
            DrainAlsaMidi();  // the MIDI that came in since the last block, before this one
            CSampleBuffer* pOut = g_Dsp.Process(pIn, p);
            // The next block is written into whichever buffer Process returned, so pIn need not
            // stay g_KsInput after the first pass.
            pIn = pOut;
            const float* outL = pOut->pfChannel[0] + p;
            const float* outR = pOut->pfChannel[1] + p;
            for (int i = 0; i < B; ++i) {
                out[2 * i] = outL[i];
                out[2 * i + 1] = outR[i];
            }
            for (int j = 0; j < n; ++j) dst[j] = ToSample(out[j]);
            Packet& pk = packets[k];
            std::memset(&pk, 0, sizeof pk);
            pk.header.Size = sizeof(KSSTREAM_HEADER);
            pk.header.PresentationTime.Numerator = 1;
            pk.header.PresentationTime.Denominator = 1;
            pk.header.FrameExtent = static_cast<uint32_t>(cbPartialBuffer);
            pk.header.DataUsed = static_cast<uint32_t>(cbPartialBuffer);
            pk.header.Data = dst;
            pk.overlapped.hEvent = handles[k];
            hr = run.pRenderPin->WriteData(&pk.header, &pk.overlapped);
            renderOffset += cbPartialBuffer;
            workIndex += n;
            // workIndex is always renderOffset / 2, one float per 16-bit sample, so the two wrap
            // together.
            if (renderOffset >= R) renderOffset = workIndex = 0;
            // p counts frames in the chain's own buffers, which wrap at g_iBufMonoLen and not at
            // R. That length has to be a multiple of B, or the last block before the wrap would
            // run past it.
            p += B;
            if (p >= g_iBufMonoLen) p = 0;
            g_llKsFramesProcessed.fetch_add(B, std::memory_order_relaxed);
        } else if (k == 8) {
            hr = run.pCapturePin->SetState(KSSTATE_STOP);
            hr = run.pRenderPin->SetState(KSSTATE_STOP);
            g_Log.Print("CaptureThreadProc() eAbort");
            exit = true;
            state = KSSTATE_STOP;
        } else if (k == 9) {
            // eStop is reserved.
        } else if (k == 10) {
            // Paused or running, blocks may come: from now on this thread applies the changes.
            g_Dsp.BeginStreaming();
            // Nothing is in flight yet, so the events are set by hand to send each packet slot
            // through the loop once. From pause to run the packets already circulate, and
            // signalling them again would reuse slots whose requests are pending. The test has to
            // come before state changes.
            if (state == KSSTATE_STOP)
                for (int e = 0; e < kPackets; ++e) SetEvent(handles[e]);
            g_Log.Print("CaptureThreadProc() ePause");
            state = KSSTATE_PAUSE;
            hr = run.pCapturePin->SetState(KSSTATE_PAUSE);
            hr = run.pRenderPin->SetState(KSSTATE_PAUSE);
        } else if (k == 11) {
            g_Dsp.BeginStreaming();
            if (state == KSSTATE_STOP)
                for (int e = 0; e < kPackets; ++e) SetEvent(handles[e]);
            if (state != KSSTATE_RUN) {
                g_Log.Print("CaptureThreadProc() eRun");
                state = KSSTATE_RUN;
                hr = run.pCapturePin->SetState(KSSTATE_RUN);
                hr = run.pRenderPin->SetState(KSSTATE_RUN);
            }
        } else {
            g_Log.Print("CaptureThreadProc() Something is wrong!!!");
        }
    }

    run.pCapturePin->SetState(KSSTATE_PAUSE);
    run.pCapturePin->SetState(KSSTATE_STOP);
    run.pRenderPin->SetState(KSSTATE_PAUSE);
    run.pRenderPin->SetState(KSSTATE_STOP);
    g_Log.Print("CaptureThreadProc() exiting thread");
    g_Dsp.EndStreaming();
    // Released before the window hears of the end: its handler may start the next thread at once.
    run.Release();
    g_iKsThreadState.store(2);
    SendMessageA(g_hWnd, CM_EXIT_THREAD, 0, E_ABORT);
    return 0;
}
