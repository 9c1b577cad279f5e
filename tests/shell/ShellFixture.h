#pragma once
// The surface model with the shell's window procedure on a message window of the test thread (no
// display): the desktop programs and message boxes are scripted, no audio interface runs, and the
// first frame counts as drawn.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/Shell.h"
#include "audio/AudioStartup.h"
#include "draw/DrawFixture.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "presets/PresetList.h"
#include "surface/Controls.h"
#include "surface/Redraw.h"

class ShellTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        m_iSavedInterface = g_iAudioInterface;
        g_iAudioInterface = 2;
        g_bClosing = 0;
        g_bMouseDown = 0;
        g_iCaptureGroup = g_iCaptureIndex = 0;
        g_bFirstFrameDone.store(1);
        g_bRenderActive.store(1);
        g_bSurfaceDrawn.store(1);
        s_Opened.clear();
        m_SavedDialogs = g_SurfaceDialogs;
        g_SurfaceDialogs =
            SurfaceDialogs{[] { s_Opened.push_back("about"); }, [] { s_Opened.push_back("options"); },
                           [] { s_Opened.push_back("help"); }, [] { s_Opened.push_back("website"); },
                           [](int r) { s_Opened.push_back(r ? "mixer recording" : "mixer"); }};
        ScriptMessageBoxes();
        m_hWnd = CreateMessageWindow("Vexaphon", MsgProc, nullptr);
        SetTimerWindow(m_hWnd);
        Drain();
    }
    void TearDown() override {
        SetTimerWindow(nullptr);
        DestroyWindow(m_hWnd);
        Drain();
        g_SurfaceDialogs = m_SavedDialogs;
        SetMessageBoxHandler(nullptr);
        g_iAudioInterface = m_iSavedInterface;
        g_bClosing = 0;
        g_Dsp.m_Recorder.m_iPos = 0;
        g_Dsp.m_Recorder.m_iLength = 0;
        g_Dsp.m_Recorder.m_iEnd = 0;
        SurfaceTest::TearDown();
    }

    LRESULT Send(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(m_hWnd, uMsg, wParam, lParam);
    }

    // Serves the test thread's queue until done() holds; false on timeout. WM_QUIT is remembered.
    bool Pump(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void PumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Pump([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
    }
    void Drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                m_bQuit = true;
                continue;
            }
            DispatchMessageA(&msg);
        }
    }

    HWND m_hWnd = nullptr;
    bool m_bQuit = false;
    // What the buttons and keys opened, in order.
    static inline std::vector<std::string> s_Opened;

private:
    int m_iSavedInterface = 2;
    SurfaceDialogs m_SavedDialogs{};
};
