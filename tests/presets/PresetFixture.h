/*
 * Gives each preset test a known starting state in objects shared by the whole process: the chain,
 * the surface, the log, the registry and the dialog hooks. SetUp resets them and points them at a
 * folder of the test's own; TearDown undoes this so nothing leaks into the next test. The static
 * helpers then check or prepare files and panel switches.
 */
#pragma once
// The chain initialised with the surface laid out over it, a log of the test's own, an installation
// folder with an empty "Presets" folder, and the scripted file chooser and message boxes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "presets/InstallPath.h"
#include "presets/PresetList.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

class PresetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetChain();
        SetBlockGlobals(48000.0f, 64);
        // A failure here leaves SetUp at once and skips the test body, but TearDown still runs,
        // before any log was started.
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();

        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name keep folders apart, as in
        // "presets-PresetList-FindTakesAPositionOrAName".
        m_Dir = MakeTempDir(std::string("presets-") + info->test_suite_name() + "-" + info->name());
        m_Presets = m_Dir + "/Presets";
        std::filesystem::create_directories(m_Presets);
        m_Log = m_Dir + "/Logfile.txt";
        g_Log.Start(m_Log.c_str());
        RegistryClear();
        // The installation path is the parent folder, not "Presets" itself.
        RegistrySetValue(HKEY_LOCAL_MACHINE, kInstallKey, kInstallPathValue, m_Dir.c_str());
        ScriptMessageBoxes();
        ScriptFileChooser({});
    }

    void TearDown() override {
        g_Log.Stop();
        SetMessageBoxHandler(nullptr);
        SetFileChooserBackend(nullptr);
        RegistryClear();
        ResetChain();
    }

    std::string LogText() const { return ReadText(m_Log); }

    // A file that can't be opened reads as an empty string, just like an empty one.
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static void WriteText(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text can be read back
        // on return.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    static int PanelsOn() {
        int n = 0;
        for (const CEffectPanel& p : g_XEffects.m_Panel) n += p.m_bPower ? 1 : 0;
        return n;
    }

    static void SwitchAllOn() {
        for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 1;
    }

    std::string m_Dir, m_Presets, m_Log;
};
