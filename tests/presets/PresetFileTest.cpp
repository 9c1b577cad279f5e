// User preset files: the file format byte for byte, saving and loading through the chooser, the
// folder search at start-up and the refusal of files beyond the model's limits.

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "PresetFixture.h"
#include "TimerWindow.h"

namespace {

// The layout, one item a line: a first and a second number, the name, the number of settings, then
// for each setting a panel index, the number of values and the values. Here that is one setting on
// panel 14 with three values. Save ends lines with CR LF and writes these values with six
// decimals, so comparisons against this text are exact.
const std::string kBig = "1\r\n3\r\nBig\r\n1\r\n14\r\n3\r\n0.010000\r\n0.100000\r\n2000.000000\r\n";

// Drops every carriage return, which turns the CR LF text that Save writes into the same text with
// bare line feeds.
std::string Lf(std::string crlf) {
    std::string out;
    for (char c : crlf)
        if (c != '\r') out += c;
    return out;
}

using PresetFiles = PresetTest;

// The list starts with 36 presets when it is built with 0, so the saved one lands at index 36 and
// becomes the selected one.
TEST_F(PresetFiles, TheNoiseGateExampleIsWrittenByteForByte) {
    g_XEffects.m_Panel[kNoiseGate].m_bPower = 1;  // at its defaults
    CPresetList list(0);
    // The scripted choice has no extension; the written file and the log line both carry ".qpr",
    // so the extension is added before the path is used.
    ScriptFileChooser({m_Presets + "/Big"});
    EXPECT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadText(m_Presets + "/Big.qpr"), kBig);
    ASSERT_EQ(list.m_iCount, 37);
    EXPECT_STREQ(list.m_pPreset[36]->m_szName, "Big");
    EXPECT_EQ(list.m_iSelected, 36);
    EXPECT_NE(LogText().find("CPresetList::Save() Filename =  " + m_Presets + "/Big.qpr"), std::string::npos);

    // The chooser was asked for a preset file in the preset folder.
    auto calls = ScriptedFileChooserCalls();
    // An ASSERT and not an EXPECT, because the lines below index calls[0] and must not run on an
    // empty vector.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bSave, 1);
    EXPECT_EQ(calls[0].filterName, "qpr File (*.qpr)");
    EXPECT_EQ(calls[0].pattern, "*.qpr");
    EXPECT_EQ(calls[0].initialDir, m_Presets);
}

TEST_F(PresetFiles, TheExampleReadsWithEitherLineEnd) {
    // Three forms of one preset: CR LF, bare LF, and LF with the last line end cut off, so that
    // the final value is ended by the end of the file alone.
    for (const std::string& text : {kBig, Lf(kBig), Lf(kBig).substr(0, Lf(kBig).size() - 1)}) {
        WriteText(m_Presets + "/Big.qpr", text);
        CPresetList list(0);
        ASSERT_EQ(list.Load((m_Presets + "/Big.qpr").c_str()), 1);
        ASSERT_EQ(list.m_iCount, 37);
        const CPreset& p = *list.m_pPreset[36];
        EXPECT_STREQ(p.m_szName, "Big");
        ASSERT_EQ(p.m_iNumEffects, 1);
        EXPECT_EQ(p.m_pEffect[0]->m_iEffect, kNoiseGate);
        EXPECT_EQ(p.m_pEffect[0]->m_iNumValues, 3);
        EXPECT_FLOAT_EQ(p.m_pEffect[0]->m_fValue[2], 2000.0f);
        // The file gives three values; the entries after them must read as 0 and not as leftovers,
        // since a setting has room for ten.
        EXPECT_EQ(p.m_pEffect[0]->m_fValue[3], 0.0f);
        // Load leaves the list ready for input at once, unlike Save, which keeps it busy until the
        // saved preset has been applied.
        EXPECT_EQ(list.m_bBusy, 0);
    }
}

// Goes the whole way round: panel fields to file text through Save, then file to list to panel
// fields through SelectFile. The state is overwritten in between, so matching values can only have
// come from the file.
TEST_F(PresetFiles, ASavedPresetLoadsBackWithTheSameKnobValues) {
    CPresetList list(0);
    const float gains[9] = {5, -4, 3.5f, -2, 1, 0.25f, -7, 8, -11.5f};
    for (int b = 0; b < 9; ++b) *PresetField(kEqualiser, b) = gains[b];
    const float echo[10] = {0.3f, 0.123456f, -0.4f};
    // The arrays hold more entries than the loops further down compare: 45 here, 0.9 for the
    // reverb and 2.5 and 0.75 for the synth lie past the knobs. They are set to something other
    // than 0 so that their return to 0 shows they were not saved.
    const float flanger[10] = {0.2f, 3, 0.004f, 0.002f, 0.3f, -0.001f, 4, 45};
    const float reverb[10] = {0.7f, 0.01f, 0.6f, 0.9f};
    const float synth[10] = {0.1f, 6, 12, 2.5f, 0.75f};
    ApplyPanelSetting(kEcho, echo, 10);
    ApplyPanelSetting(kFlanger, flanger, 10);
    ApplyPanelSetting(kReverb, reverb, 10);
    ApplyPanelSetting(kSynth, synth, 10);
    // The gains were written straight into the fields, which does not switch the panel on. Save
    // writes only what is on, so without this line the equaliser would be missing from the file.
    g_XEffects.m_Panel[kEqualiser].m_bPower = 1;

    ScriptFileChooser({m_Presets + "/Mine.qpr"});
    ASSERT_EQ(list.Save(), 1);
    std::string text = ReadText(m_Presets + "/Mine.qpr");
    // The first 18 characters are 3 + 3 + 6 + 3 + 3: the two leading numbers, "Mine", five
    // settings, and panel index 1 for the first of them, each with its CR LF.
    EXPECT_EQ(text.compare(0, 18, "1\r\n3\r\nMine\r\n5\r\n1\r\n"), 0) << text;

    // Scramble everything, then load the file and apply what it holds.
    list.m_iSelected = list.Find("Ultra echo");
    list.Apply();
    // The bands are cleared by hand so that the check of the gains does not depend on whether the
    // preset applied above touches the equaliser.
    for (int b = 0; b < 9; ++b) *PresetField(kEqualiser, b) = 0;
    ScriptFileChooser({m_Presets + "/Mine.qpr"});
    ASSERT_EQ(list.SelectFile(), 1);
    // Save already added the preset at index 36. Loading the same file adds a second entry at 37
    // and does not replace the first, even though the names are equal.
    ASSERT_EQ(list.m_iSelected, 37);

    int on[] = {kFlanger, kEcho, kReverb, kEqualiser, kSynth};
    // Exactly five, so nothing that "Ultra echo" switched on may stay on beside the panels of the
    // file.
    EXPECT_EQ(PanelsOn(), 5);
    for (int p : on) EXPECT_EQ(g_XEffects.m_Panel[p].m_bPower, 1) << PanelTitle(p);
    for (int b = 0; b < 9; ++b) EXPECT_FLOAT_EQ(*PresetField(kEqualiser, b), gains[b]) << "band " << b;
    // Six decimals in the file mean a rounding error of at most half of 0.000001, which is the
    // tolerance 5e-7.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(*PresetField(kEcho, i), echo[i], 5e-7f);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(*PresetField(kFlanger, i), flanger[i], 5e-7f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(*PresetField(kReverb, i), reverb[i], 5e-7f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(*PresetField(kSynth, i), synth[i], 5e-7f);
    // A file holds only the knobs' values: the fields without a knob come back as 0.
    EXPECT_EQ(g_Dsp.m_Flanger.m_fPhase, 0.0f);
    EXPECT_EQ(g_Dsp.m_Reverb.m_fStereo, 0.0f);
    EXPECT_EQ(g_Dsp.m_GtrSynth.m_fVibRate, 0.0f);
    EXPECT_EQ(g_Dsp.m_GtrSynth.m_fVibDepth, 0.0f);
    EXPECT_FLOAT_EQ(g_XEffects.m_Panel[kEcho].m_Knob[1].m_fValue, 0.123456f);
}

// The preset's name stops at the first dot and is cut to 19 characters, while the file keeps the
// chosen name in full. "Blues.old" gives the file "Blues.old.qpr" but the name "Blues"; the
// 30-character choice keeps its 30 in the file name and 19 in the list. An extension in capitals
// counts as present, so "Loud.QPR" gets no second one.
TEST_F(PresetFiles, SaveNamesThePresetAfterItsFile) {
    struct Case {
        const char* chosen;
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"Blues.old", "Blues.old.qpr", "Blues"},
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz1234.qpr", "abcdefghijklmnopqrs"},
        {"Loud.QPR", "Loud.QPR", "Loud"},
    };
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    for (const Case& c : cases) {
        // A new list for each case, so the saved preset is at index 36 every time, whatever files
        // the earlier cases left in the folder.
        CPresetList list(0);
        ScriptFileChooser({m_Presets + "/" + c.chosen});
        ASSERT_EQ(list.Save(), 1) << c.chosen;
        EXPECT_TRUE(std::filesystem::exists(m_Presets + "/" + c.file)) << c.file;
        EXPECT_STREQ(list.m_pPreset[36]->m_szName, c.name);
    }
}

TEST_F(PresetFiles, SaveWithNothingSwitchedOnOnlyShowsTheMessage) {
    CPresetList list(0);
    // A choice is scripted although none should be asked for: if Save did open the chooser, it
    // would have a path to write to and the checks on the calls and the folder would show it.
    ScriptFileChooser({m_Presets + "/Nothing"});
    // Having nothing to save counts as handled, not as a failure, so the result is 1, as it is for
    // a cancelled chooser.
    EXPECT_EQ(list.Save(), 1);
    auto boxes = ScriptedMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't save preset as no effects are turned on");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_TRUE(ScriptedFileChooserCalls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_Presets));
    EXPECT_EQ(list.m_iCount, 36);
    EXPECT_EQ(list.m_bBusy, 0);
}

TEST_F(PresetFiles, OverwritingAsksFirst) {
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    const std::string path = m_Presets + "/Old.qpr";
    // The same save with both answers. "No" still returns 1 but leaves the file and the list as
    // they were; "Yes" replaces the content and adds the preset.
    for (int answer : {IDNO, IDYES}) {
        // Written again for each answer, so both passes start from the same existing file.
        WriteText(path, "keep me");
        CPresetList list(0);
        ScriptMessageBoxes({answer});
        ScriptFileChooser({path});
        EXPECT_EQ(list.Save(), 1);
        auto boxes = ScriptedMessageBoxCalls();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The file already exists, do you want to overwrite it?");
        EXPECT_EQ(boxes[0].type, MB_YESNO);
        if (answer == IDNO) {
            EXPECT_EQ(ReadText(path), "keep me");
            EXPECT_EQ(list.m_iCount, 36);
            EXPECT_EQ(list.m_bBusy, 0);
        } else {
            // Eleven characters cover the two leading numbers and "Old" with their line ends (3 +
            // 3 + 5), enough to show that the old content is gone.
            EXPECT_EQ(ReadText(path).compare(0, 11, "1\r\n3\r\nOld\r\n"), 0);
            EXPECT_EQ(list.m_iCount, 37);
        }
    }
    // The log is searched after both passes, so this shows that the message was written during the
    // test, not which answer wrote it.
    EXPECT_NE(LogText().find("CPresetList::Save() FAILED to load \n"), std::string::npos);
}

// A FIFO under the chosen name is asked about like a file, and the question does not wait for a writer.
TEST_F(PresetFiles, SavingOverAFifoAsksWithoutWaitingOnIt) {
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    const std::string path = m_Presets + "/Pipe.qpr";
    // Opening a FIFO for reading normally blocks until some process opens it for writing. A check
    // for an existing file that simply opens the path would therefore hang here.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    CPresetList list(0);
    // The answer is "No", so the save ends at the question and never has to write into the FIFO.
    ScriptMessageBoxes({IDNO});
    ScriptFileChooser({path});
    EXPECT_TRUE(FinishesWithoutAFifoWriter(path, [&] { EXPECT_EQ(list.Save(), 1); }))
        << "the save waited on the FIFO";
    ASSERT_EQ(ScriptedMessageBoxCalls().size(), 1u);
    EXPECT_EQ(list.m_iCount, 36);
}

// Takes the ways a save can end without a new preset, on one list, so the count must still be
// right after each. A cancelled chooser returns 1; a path that cannot be written and a full list
// return 0.
TEST_F(PresetFiles, SaveFailuresLeaveTheListAndTheDiskAlone) {
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    CPresetList list(0);

    ScriptFileChooser({""});  // cancelled
    EXPECT_EQ(list.Save(), 1);
    EXPECT_NE(LogText().find("CPresetList::Save() FAILED to load, no filename "), std::string::npos);

    // The folder does not exist, so the file cannot be created. The preset must not stay in the
    // list and the busy flag must not stay set, or the panel would go on ignoring the mouse.
    ScriptFileChooser({m_Dir + "/missing/folder/P"});
    EXPECT_EQ(list.Save(), 0);
    EXPECT_EQ(list.m_iCount, 36);
    EXPECT_EQ(list.m_bBusy, 0);

    const float v[10] = {};
    // Fills the free places directly, keeping the rule that m_iCount is both the number of presets
    // and the index of the next free entry.
    while (list.m_iCount < kMaxPresets) {
        CPreset* p = new CPreset("filler");
        p->AddEffect(kEcho, v);
        list.m_pPreset[list.m_iCount++] = p;
    }
    ScriptFileChooser({m_Presets + "/Full"});
    // The limit has to be tested before the file is opened for writing; otherwise a refused save
    // would leave behind a file, or destroy an existing one.
    EXPECT_EQ(list.Save(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_Presets + "/Full.qpr")) << "a full list touches no file";
    EXPECT_NE(LogText().find("CPresetList::Save() FAILED too many presets"), std::string::npos);
    EXPECT_EQ(list.m_iCount, kMaxPresets);

    // The text is known to load, so the refusal that follows can only come from the full list.
    WriteText(m_Presets + "/One.qpr", kBig);
    EXPECT_EQ(list.Load((m_Presets + "/One.qpr").c_str()), 0);
    EXPECT_NE(LogText().find("CPresetList::Load() FAILED too many presets"), std::string::npos);
    EXPECT_EQ(list.m_bBusy, 0);
}

// Save returns before the preset is applied; a timer does that later. Until then the list is busy
// and takes no mouse input, and the running effects keep their values.
TEST_F(PresetFiles, TheSavedPresetIsAppliedAQuarterSecondLater) {
    CTimerWindow window;
    const float echo[10] = {0.5f, 0.2f, 0.3f};
    ApplyPanelSetting(kEcho, echo, 10);
    // The phase serves as a marker: the file cannot hold it, so it stays 90 until the saved preset
    // is applied and drops to 0 then.
    g_Dsp.m_Flanger.m_fPhase = 90.0f;
    ApplyPanelSetting(kFlanger, nullptr, 0);  // on, with its values as they are
    CPresetList list(0);
    ScriptFileChooser({m_Presets + "/Later"});
    // Taken before Save so that the measured time covers the whole wait and cannot come out
    // shorter than the timer's own delay.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(list.m_bBusy, 1) << "the panel stays busy until timer 8";
    EXPECT_EQ(list.HandleMouse(62, 60, WM_LBUTTONUP), 0);
    EXPECT_EQ(g_Dsp.m_Flanger.m_fPhase, 90.0f);
    // The timer needs its messages delivered, so the test pumps the window until the busy flag
    // falls and does not just sleep.
    ASSERT_TRUE(window.PumpUntil([&] { return list.m_bBusy == 0; }));
    // The bound is 10 ms below the quarter second, which leaves room for a timer that fires
    // slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
    // Applying the saved preset sets the flanger's phase, which has no knob, to 0.
    EXPECT_EQ(g_Dsp.m_Flanger.m_fPhase, 0.0f);
    EXPECT_EQ(PanelsOn(), 2);
}

// The "Load" button of the panel: the file read is applied, its knobs show its values, and the
// control handling is told (it resets the limiter as for a click in the list).
TEST_F(PresetFiles, TheLoadButtonAppliesTheFileItReads) {
    WriteText(m_Presets + "/Slap.qpr", "1\n3\nSlap\n1\n3\n3\n0.4\n0.1\n0.2\n");
    CPresetList list(0);
    // "Hall" is applied first so that the reverb is on; that it is off afterwards shows the loaded
    // file replaced the chain and did not just add the echo to it.
    list.m_iSelected = list.Find("Hall");
    list.Apply();
    ScriptFileChooser({m_Presets + "/Slap.qpr"});
    const CButton& load = list.m_LoadButton;
    // The middle of the button's rectangle, worked out from its own corners so that the test
    // follows the button if the layout changes.
    const int x = (load.m_iX1 + load.m_iX2) / 2, y = (load.m_iY1 + load.m_iY2) / 2;
    // Set to 1 so that the 0 found later must come from the load, which asks for the whole surface
    // to be drawn again.
    g_bSurfaceDrawn.store(1);
    // Pressing only arms the button and returns 0. The file is loaded on release, and the 1
    // returned there tells the caller that a preset was applied.
    EXPECT_EQ(list.HandleMouse(x, y, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(list.HandleMouse(x, y, WM_LBUTTONUP), 1);
    EXPECT_EQ(list.m_iSelected, 36);
    // The tabs that went on and off, the knobs, the list: the next frame draws the whole surface.
    EXPECT_EQ(g_bSurfaceDrawn.load(), 0);
    EXPECT_EQ(PendingRedrawGroup(), 0);
    EXPECT_EQ(g_XEffects.m_Panel[kReverb].m_bPower, 0);
    EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 1);
    EXPECT_FLOAT_EQ(g_XEffects.m_Panel[kEcho].m_Knob[1].m_fValue, 0.1f);

    // The same press and release with a cancelled chooser returns 0 on release, so the caller can
    // tell a click that applied something from one that did not.
    ScriptFileChooser({""});  // cancelled: nothing applied
    EXPECT_EQ(list.HandleMouse(x, y, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(list.HandleMouse(x, y, WM_LBUTTONUP), 0);
}

// Reading a file touches neither the selection nor the chain: a knob turned since the last preset
// keeps its value.
TEST_F(PresetFiles, LoadAppliesNothing) {
    WriteText(m_Presets + "/Gate.qpr", kBig);
    CPresetList list(0);
    list.m_iSelected = list.Find("Club");
    list.Apply();
    *PresetField(kReverb, 2) = 0.9f;
    ASSERT_EQ(list.Load((m_Presets + "/Gate.qpr").c_str()), 1);
    // New presets go to the end of the list, so the index of "Club" is the same before and after
    // the load.
    EXPECT_EQ(list.m_iSelected, list.Find("Club"));
    EXPECT_FLOAT_EQ(*PresetField(kReverb, 2), 0.9f);
    EXPECT_EQ(g_XEffects.m_Panel[kNoiseGate].m_bPower, 0);
}

// Each text must load and then apply; the number of settings is also the number of panels left on,
// as no case names a panel twice.
TEST_F(PresetFiles, UnusualButValidFilesLoad) {
    struct Case {
        const char* what;
        std::string text;
        const char* name;
        int settings;
    };
    // Numbers are split at any blanks, so they may share a line or have empty lines between them,
    // but the name takes a line of its own. Reading stops after the last announced value: in "0.2
    // played live" the value is 0.2, and the rest, control bytes included, is ignored, as is the
    // 14 after a count of 0. A name line of 50 characters is still accepted and is cut to 19.
    const Case cases[] = {
        {"no settings", "1\n3\nEmpty\n0\n", "Empty", 0},
        {"other leading numbers", "7\n-2\nOdd\n1\n3\n3\n0.5\n0.1\n0.2\n", "Odd", 1},
        {"a long name is cut", "1\n3\n" + std::string(50, 'n') + "\n0\n", "nnnnnnnnnnnnnnnnnnn", 0},
        {"blank lines at the end", "1\n3\nTail\n0\n\n\r\n  \n", "Tail", 0},
        {"more values than fields", "1\n3\nMany\n1\n3\n10\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "Many", 1},
        {"blanks around numbers", "1\n3\nSpaced\n 1\n3 \n\t3\n0.5\n0.1 \n 0.2\n", "Spaced", 1},
        // Hand-edited files, read as the format's own reader reads them.
        {"blank lines between items", "1\n\n3\nGap\n\r\n1\n\n3\n3\n\n0.5\n0.1\n  \n0.2\n", "Gap", 1},
        {"numbers on one line", "1 3\r\nRow\r\n1 3\t3 0.5 0.1 0.2\r\n", "Row", 1},
        {"notes after the last setting",
         "1\n3\nNotes\n1\n3\n3\n0.5\n0.1\n0.2 played live\nat the gig \x01\xff\n", "Notes", 1},
        {"nothing read after no settings", "1\n3\nTail\n0\n14\n", "Tail", 0},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "1\n3\nBom\n0\n",
         "Bom", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(m_Presets + "/f.qpr", c.text);
        CPresetList list(0);
        // With every panel on beforehand, the count after Apply shows that the panels the preset
        // does not name were switched off.
        SwitchAllOn();
        ASSERT_EQ(list.Load((m_Presets + "/f.qpr").c_str()), 1);
        EXPECT_STREQ(list.m_pPreset[36]->m_szName, c.name);
        EXPECT_EQ(list.m_pPreset[36]->m_iNumEffects, c.settings);
        // Applying a preset without settings switches every effect off.
        list.m_iSelected = 36;
        list.Apply();
        EXPECT_EQ(PanelsOn(), c.settings);
    }
}

// A value written as -0 is read and written back as 0.
TEST(PresetFileText, MinusZeroReadsAsZero) {
    // Works on text in memory through the parser and the formatter alone, so it needs neither the
    // fixture nor a file.
    const std::string text = "1\r\n3\r\nZ\r\n1\r\n3\r\n2\r\n-0.000000\r\n-0\r\n";
    PresetFileData data;
    std::string why;
    ASSERT_TRUE(ParsePresetFile(text.data(), text.size(), &data, &why)) << why;
    // -0.0 compares equal to 0.0, so only the sign bit can tell them apart. A kept sign would come
    // back as "-0.000000" when the preset is written.
    for (int v = 0; v < 2; ++v) EXPECT_FALSE(std::signbit(data.setting[0].value[v])) << v;
    EXPECT_EQ(FormatPresetFile(data), "1\r\n3\r\nZ\r\n1\r\n3\r\n2\r\n0.000000\r\n0.000000\r\n");
}

// Each text breaks one rule, and the load must refuse it before anything changes: no preset added,
// no panel switched, the list not busy. The log names the line and the rule.
TEST_F(PresetFiles, FilesBeyondTheLimitsAreRefusedWholeAndLogged) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // Every one of the 23 settings is valid by itself (panel 3, no values), so the only thing
    // wrong is a count one above the 22 allowed.
    std::string manySettings = "1\n3\nMany\n23\n";
    for (int i = 0; i < 23; ++i) manySettings += "3\n0\n";
    std::string junk = "1\n3\nJunk\n1\n";
    // The length is given because the bytes start with a zero, which would otherwise end the
    // string at once: 5 raw bytes and the 8 of " garbage" make 13.
    junk += std::string("\x00\x01\xff\xfe\x7f garbage", 13);
    const Case cases[] = {
        {"empty", "", "line 1: the file ends before the first number"},
        {"truncated before the name", "1\n3\n", "line 3: the file ends before the name"},
        {"truncated in the values", "1\n3\nCut\n1\n14\n3\n0.01\n0.1\n",
         "line 9: the file ends before the value"},
        {"truncated after a setting", "1\n3\nCut\n2\n14\n0\n",
         "line 7: the file ends before the panel index"},
        {"a word for a number", "one\n3\nX\n0\n", "line 1: first number \"one\" is not a whole number"},
        {"a number with a tail", "1\n3\nX\n1\n14x\n0\n", "line 5: panel index \"14x\" is not a whole number"},
        {"a fraction for a count", "1\n3\nX\n1.5\n",
         "line 4: number of settings \"1.5\" is not a whole number"},
        {"a huge number", "1\n3\nX\n99999999999999999999\n", "is not a whole number"},
        {"a garbled value", "1\n3\nX\n1\n3\n1\n0.5e\n", "line 7: value \"0.5e\" is not a number"},
        {"not a number", "1\n3\nX\n1\n3\n1\nnan\n", "line 7: value \"nan\" is not a number"},
        {"an infinite value", "1\n3\nX\n1\n3\n1\n1e999\n", "line 7: value \"1e999\" is not a number"},
        {"a negative panel", "1\n3\nX\n1\n-1\n0\n", "line 5: panel index -1 is outside 0 to 21"},
        {"panel 22", "1\n3\nX\n1\n22\n0\n", "line 5: panel index 22 is outside 0 to 21"},
        {"more than 22 settings", manySettings, "line 4: number of settings 23 is outside 0 to 22"},
        {"negative settings", "1\n3\nX\n-1\n", "line 4: number of settings -1 is outside 0 to 22"},
        {"more than ten values", "1\n3\nX\n1\n3\n11\n", "line 6: number of values 11 is outside 0 to 10"},
        {"negative values", "1\n3\nX\n1\n3\n-2\n", "line 6: number of values -2 is outside 0 to 10"},
        {"a name line of 51 characters", "1\n3\n" + std::string(51, 'n') + "\n0\n",
         "line 3: the name line is longer than 50 characters"},
        {"control characters in the name",
         std::string("1\n3\nA\x01"
                     "B\n0\n"),
         "line 3: the name holds control characters"},
        {"binary junk", junk, "line 5: the line holds control characters"},
        {"the name after the second number", "1 3 Big\n0\n",
         "line 1: the name goes on the line after the second number"},
        {"a byte-order mark elsewhere",
         "1\n3\nX\n\xEF\xBB\xBF"
         "0\n",
         "line 4: number of settings \"\xEF\xBB\xBF"
         "0\" is not a whole number"},
        {"a control character between numbers", "1\n3\nX\n1\n3 \x0b 1\n0.5\n",
         "line 5: the line holds control characters"},
        {"longer than any preset", "1\n3\nX\n0\n" + std::string(70000, ' '),
         "the file is longer than 65536 bytes"},
        {"a cabinet without a level", "1\n3\nX\n0\nnotes\ncabinet Room.wav\n",
         "line 6: the cabinet line is not \"cabinet off\" or \"cabinet PATH LEVEL\""},
        {"a cabinet with nothing", "1\n3\nX\n0\ncabinet \n",
         "line 5: the cabinet line is not \"cabinet off\" or \"cabinet PATH LEVEL\""},
        {"a cabinet level that is no number", "1\n3\nX\n0\ncabinet Room.wav loud\n",
         "line 5: the cabinet's level \"loud\" is not a number"},
    };
    // One list serves all the cases, so a preset that slipped in from any of them would show in
    // every later count.
    CPresetList list(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_Presets + "/bad.qpr";
        WriteText(path, c.text);
        g_XEffects.m_Panel[kEcho].m_bPower = 1;
        EXPECT_EQ(list.Load(path.c_str()), 0);
        EXPECT_EQ(list.m_iCount, 36);
        EXPECT_EQ(list.m_bBusy, 0);
        EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 1) << "nothing is applied";
        std::string log = LogText();
        // The log grows from case to case; searching from the end finds the message of this load
        // and not one from an earlier case.
        size_t at = log.rfind("CPresetList::Load() FAILED bad preset file (");
        ASSERT_NE(at, std::string::npos);
        // Cut to the single log line, so the reason and the path have to be in the same message.
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find(") : " + path), std::string::npos) << line;
    }
    // A file that is not there gets its own message, distinct from that of a file whose content is
    // refused.
    EXPECT_EQ(list.Load((m_Presets + "/none.qpr").c_str()), 0);
    EXPECT_NE(LogText().find("CPresetList::Load() FAILED to load " + m_Presets + "/none.qpr"),
              std::string::npos);
}

// Files are taken in name order without regard to case (A, b, c), and ".QPR" counts as the
// extension. A folder is entered only if its own name ends in the extension, so
// "more.qpr/inner.qpr" is read and "plain/skipped.qpr" is not.
TEST_F(PresetFiles, StartUpReadsEveryFileOfThePresetFolderInNameOrder) {
    WriteText(m_Presets + "/b.qpr", "1\n3\nSecond\n0\n");
    WriteText(m_Presets + "/A.qpr", "1\n3\nFirst\n0\n");
    WriteText(m_Presets + "/c.QPR", "1\n3\nThird\n1\n3\n0\n");
    WriteText(m_Presets + "/notes.txt", "1\n3\nNot a preset\n0\n");
    std::filesystem::create_directories(m_Presets + "/more.qpr");
    std::filesystem::create_directories(m_Presets + "/plain");
    WriteText(m_Presets + "/more.qpr/inner.qpr", "1\n3\nInner\n0\n");
    WriteText(m_Presets + "/plain/skipped.qpr", "1\n3\nSkipped\n0\n");
    // Sorted last and unreadable as a preset: it must be logged and skipped without losing the
    // presets read before it.
    WriteText(m_Presets + "/zz.qpr", "broken");
    SwitchAllOn();

    // Built without the 0 that the other tests pass, the list searches the preset folder itself.
    // The count is the 36 it starts with plus the four files that load.
    CPresetList list;
    ASSERT_EQ(list.m_iCount, 40);
    const char* names[] = {"First", "Second", "Third", "Inner"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(list.m_pPreset[36 + i]->m_szName, names[i]);
    EXPECT_EQ(PanelsOn(), kNumPanels) << "reading the files applies no preset";
    EXPECT_EQ(list.m_iSelected, 0);

    std::string log = LogText();
    EXPECT_NE(log.find("LoadUserPresets() path =  " + m_Presets), std::string::npos);
    EXPECT_NE(log.find("Loading  " + m_Presets + "/A.qpr"), std::string::npos);
    EXPECT_NE(log.find("\nmore.qpr\n"), std::string::npos);
    EXPECT_NE(log.find("bad preset file (line 1: first number \"broken\" is not a whole number) : " +
                       m_Presets + "/zz.qpr"),
              std::string::npos);
}

// The preset folder is found through the install path in the registry. Without that path the
// search returns 0 and the list keeps just its own 36 presets.
TEST_F(PresetFiles, WithoutInstallFolderNothingIsRead) {
    RegistryClear();
    CPresetList list;
    EXPECT_EQ(list.LoadUserPresets(), 0);
    EXPECT_EQ(list.m_iCount, 36);
    EXPECT_NE(LogText().find("GetInstallPath() no install path Found"), std::string::npos);

    // Now the key exists but not the value that is looked for, which fails at a later step and is
    // logged differently.
    RegistrySetValue(HKEY_LOCAL_MACHINE, kInstallKey, "Other", "x");
    EXPECT_EQ(list.LoadUserPresets(), 0);
    EXPECT_NE(LogText().find("GetInstallPath() RegQueryValueEx() FAILED"), std::string::npos);
}

TEST_F(PresetFiles, AnEmptyPresetFolderIsLogged) {
    CPresetList list;
    EXPECT_EQ(list.m_iCount, 36);
    EXPECT_NE(LogText().find("CPresetList::Search() Couldn't find any presets in : " + m_Presets),
              std::string::npos);
    EXPECT_NE(LogText().find("GetInstallPath() InstallPath :  " + m_Dir), std::string::npos);
}

// What the list shows selected is what plays: the loaded preset, not the one selected before.
TEST_F(PresetFiles, SelectFileSelectsAndAppliesTheLoadedPreset) {
    WriteText(m_Presets + "/Gate.qpr", kBig);
    WriteText(m_Presets + "/Bad.qpr", "1\n3\n");
    CPresetList list(0);
    list.m_iSelected = list.Find("Club");
    list.Apply();
    // The answers are used up in order, one for each SelectFile call below: cancelled, a good
    // file, a file that ends before its name.
    ScriptFileChooser({"", m_Presets + "/Gate", m_Presets + "/Bad.qpr"});

    // Cancelling returns 1 because nothing went wrong; only a file that does not load gives 0.
    EXPECT_EQ(list.SelectFile(), 1) << "cancelled";
    EXPECT_EQ(list.m_iCount, 36);
    EXPECT_EQ(list.m_bBusy, 0);
    EXPECT_EQ(g_XEffects.m_Panel[kReverb].m_bPower, 1);

    EXPECT_EQ(list.SelectFile(), 1);  // "Gate" gets the chooser's extension
    EXPECT_EQ(list.m_iCount, 37);
    EXPECT_EQ(list.m_iSelected, 36);
    // Just the noise gate is on, so the reverb of "Club" has been switched off by applying the
    // loaded preset.
    EXPECT_EQ(PanelsOn(), 1);
    EXPECT_EQ(g_XEffects.m_Panel[kNoiseGate].m_bPower, 1);
    EXPECT_FLOAT_EQ(*PresetField(kNoiseGate, 2), 2000.0f);
    EXPECT_NE(LogText().find("CPresetList::SelectFile() Filename =  " + m_Presets + "/Gate.qpr"),
              std::string::npos);
    EXPECT_STREQ(LastChooserTitle(), "Vexaphon - Gate.qpr");

    // A file that does not load leaves the selection and what plays alone.
    EXPECT_EQ(list.SelectFile(), 0);
    EXPECT_EQ(list.m_iCount, 37);
    EXPECT_EQ(list.m_iSelected, 36);
    EXPECT_EQ(g_XEffects.m_Panel[kNoiseGate].m_bPower, 1);

    auto calls = ScriptedFileChooserCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].bSave, 0);
    // The previous choice is passed on with the extension that was added to it, not as it was
    // typed.
    EXPECT_EQ(calls[2].previous, m_Presets + "/Gate.qpr") << "the chooser starts at the previous choice";
}

// A mono impulse response file of a few frames, as a guitarist's collection holds one.
void WriteResponse(const std::string& path, std::vector<float> h) {
    // The folders "cab" and "Cabinets" do not exist yet, and opening a file for writing does not
    // create them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string data(reinterpret_cast<const char*>(h.data()), h.size() * sizeof(float));
    // The data are the floats' own bytes, so the 32 bits stated in the header must match
    // sizeof(float). The stream is a temporary, closed at the end of the statement, so the file is
    // complete before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << WavImage(3, 1, 48000, 32, data);
}

// The cabinet as it plays is saved as one line after the settings, which stay byte for byte what
// they were; the file names the response from the preset's folder and loads back as it was saved.
TEST_F(PresetFiles, TheCabinetLineRoundTripsAfterTheUnchangedSettings) {
    struct Case {
        const char* what;
        std::string response;  // where the response lies
        std::string named;     // how the preset names it
    };
    // The path holds blanks on purpose: the level has to be split off at the end of the line, not
    // at the first blank after the path begins.
    const std::string outside = m_Dir + "/Cabinets/Open Back 2x12.wav";
    const Case cases[] = {
        {"inside the preset's folder", m_Presets + "/cab/Room.wav", "cab/Room.wav"},
        {"outside it", outside, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteResponse(c.response, {0.5f, 0.25f});
        auto ir = std::make_shared<CImpulseResponse>();
        std::string why;
        ASSERT_TRUE(LoadImpulseResponse(c.response, ir.get(), &why)) << why;
        ASSERT_TRUE(g_Dsp.m_Cabinet.Load(ir));
        ASSERT_TRUE(g_Dsp.PostCabinetLevel(-4.5f));
        ASSERT_TRUE(g_Dsp.PostCabinetPower(true));
        g_XEffects.m_Panel[kNoiseGate].m_bPower = 1;
        CPresetList list(0);
        // Both cases save under the same name; a file left by the first would make the second save
        // an overwrite.
        std::filesystem::remove(m_Presets + "/Big.qpr");
        ASSERT_EQ(list.SaveTo((m_Presets + "/Big").c_str()), 1);
        const std::string text = ReadText(m_Presets + "/Big.qpr");
        // A response under the preset's folder is written relative to it, any other with its full
        // path. The level is written in short form, "-4.5", without the six decimals of the
        // settings.
        EXPECT_EQ(text, kBig + "cabinet " + c.named + " -4.5\r\n");

        // Loaded back in another list, and applied with the cabinet off: it plays again.
        ASSERT_TRUE(g_Dsp.PostCabinetPower(false));
        ASSERT_TRUE(g_Dsp.PostCabinetLevel(0.0f));
        // Power, level and source are all put back first, so the values found after Apply must
        // come from the preset.
        g_Dsp.m_Cabinet.m_pSource.reset();
        CPresetList other(0);
        ASSERT_EQ(other.Load((m_Presets + "/Big.qpr").c_str()), 1);
        const CPreset& p = *other.m_pPreset[36];
        EXPECT_EQ(p.m_iCabinet, kPresetCabinetFile);
        // The relative "cab/Room.wav" has been joined to the preset's folder again, so the list
        // holds a full path in both cases.
        EXPECT_EQ(p.m_Cabinet, c.response);
        other.m_iSelected = 36;
        other.Apply();
        EXPECT_EQ(other.LastError(), "");
        EXPECT_EQ(g_Dsp.ShownCabinetOn(), 1);
        EXPECT_EQ(g_Dsp.ShownCabinetLevel(), -4.5f);
        ASSERT_TRUE(g_Dsp.m_Cabinet.m_pSource);
        EXPECT_EQ(g_Dsp.m_Cabinet.m_pSource->path, c.response);
        EXPECT_EQ(PanelsOn(), 1);
        g_Dsp.m_Cabinet.Collect();
    }
    // Saved with the cabinet off, a preset has no cabinet line.
    ASSERT_TRUE(g_Dsp.PostCabinetPower(false));
    CPresetList list(0);
    // The noise gate is still on from the last Apply, so the settings are the same as before and
    // only the name and the absent cabinet line differ.
    ASSERT_EQ(list.SaveTo((m_Presets + "/Off").c_str()), 1);
    EXPECT_EQ(ReadText(m_Presets + "/Off.qpr"),
              "1\r\n3\r\nOff\r\n1\r\n14\r\n3\r\n0.010000\r\n0.100000\r\n2000.000000\r\n");
}

// What each kind of preset does to a cabinet that plays: "cabinet off" stops it, no line (a factory
// preset too) leaves it, a missing response leaves it and applies the rest, naming the file.
TEST_F(PresetFiles, APresetsCabinetLineSwitchesOrKeepsTheCabinet) {
    const std::string playing = m_Presets + "/Playing.wav";
    WriteResponse(playing, {1.0f, 0.5f});
    struct Case {
        const char* what;
        std::string text;  // "" for the first factory preset
        int on;
        float level;
        const char* error;
    };
    // The level stays at -2 in all four cases. For the missing response this matters most: its
    // line asks for level 3, but neither the level nor the source may change when the file cannot
    // be read. That line also has extra blanks around "cabinet" and one inside the path.
    const Case cases[] = {
        {"cabinet off", "1\n3\nOff\n1\n3\n0\ncabinet off\n", 0, -2.0f, ""},
        {"no cabinet line", "1\n3\nNone\n1\n3\n0\nnotes\n", 1, -2.0f, ""},
        {"a factory preset", "", 1, -2.0f, ""},
        {"a missing response", "1\n3\nGone\n1\n3\n0\n  cabinet  gone/Cab 1.wav 3\n", 1, -2.0f,
         "the preset's cabinet impulse response "},
    };
    // The cabinet is set up again for each case, because the "cabinet off" case leaves it stopped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ir = std::make_shared<CImpulseResponse>();
        std::string why;
        ASSERT_TRUE(LoadImpulseResponse(playing, ir.get(), &why)) << why;
        ASSERT_TRUE(g_Dsp.m_Cabinet.Load(ir));
        ASSERT_TRUE(g_Dsp.PostCabinetLevel(-2.0f));
        ASSERT_TRUE(g_Dsp.PostCabinetPower(true));
        CPresetList list(0);
        // An empty text loads no file, so index 0, a factory preset, is what gets applied; the
        // other cases move the selection to the loaded preset at 36.
        list.m_iSelected = 0;
        if (!c.text.empty()) {
            WriteText(m_Presets + "/p.qpr", c.text);
            ASSERT_EQ(list.Load((m_Presets + "/p.qpr").c_str()), 1);
            list.m_iSelected = 36;
        }
        // With all panels on first, a lower count afterwards shows that the settings were applied
        // even when the cabinet could not be read.
        SwitchAllOn();
        list.Apply();
        EXPECT_EQ(g_Dsp.ShownCabinetOn(), c.on);
        EXPECT_EQ(g_Dsp.ShownCabinetLevel(), c.level);
        // The source stays loaded in every case: "cabinet off" only switches the power and does
        // not drop the response.
        EXPECT_EQ(g_Dsp.m_Cabinet.m_pSource->path, playing);
        EXPECT_LT(PanelsOn(), kNumPanels) << "the rest of the preset is applied";
        // Searching backwards from position 0 can only match at the start, so this tests how the
        // message begins.
        EXPECT_EQ(list.LastError().rfind(c.error, 0), 0u) << list.LastError();
        if (*c.error) {
            // The error names the path joined to the preset's folder, not the relative one written
            // in the file.
            const std::string missing = m_Presets + "/gone/Cab 1.wav";
            EXPECT_NE(list.LastError().find(missing + " is missing: "), std::string::npos);
            EXPECT_NE(LogText().find("CPresetList::Apply() FAILED to read the cabinet ("), std::string::npos);
        }
        g_Dsp.m_Cabinet.Collect();
    }
}

}  // namespace
