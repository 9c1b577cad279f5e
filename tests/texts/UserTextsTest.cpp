// The words a Linux user reads hold no Windows words: the dialogs as the user sees them, the message
// boxes of the sources, the help and first-run pages, the manual pages, the README and the programs'
// --help. Two literals stay for compatibility where the files show the settings override file: the
// variable VEXAPHON_REGISTRY and the file's section line.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "platform/AsioScripted.h"
#include "platform/FileChooser.h"
#include "platform/KsScripted.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace {

// Which of the two compatibility literals a text may show.
enum Literals { kNoLiterals, kVariable, kVariableAndSection };

void Blank(std::string* pText, const std::regex& literal) {
    for (auto it = std::sregex_iterator(pText->begin(), pText->end(), literal); it != std::sregex_iterator();
         ++it)
        for (long i = it->position(); i < it->position() + it->length(); ++i)
            if ((*pText)[i] != '\n') (*pText)[i] = ' ';
}

// The Windows words of `text`, one "WHERE:LINE: the line" for each ("WHERE: the text" for a text of
// one line).
std::vector<std::string> WindowsWords(const std::string& where, std::string text, Literals allowed) {
    if (allowed >= kVariable) Blank(&text, std::regex("VEXAPHON_REGISTRY"));
    // The section line as the README writes it and as a manual page escapes its backslashes.
    if (allowed >= kVariableAndSection) Blank(&text, std::regex(R"(\[HKEY_CURRENT_USER\\[^\]\n]*\])"));
    // ASIO and HKEY as words or word starts (Asio4All), not inside one ("occasion").
    static const std::regex kWords(R"((^|[^a-z0-9])(asio|hkey)|registry|directx|direct\s+ks)",
                                   std::regex::icase);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kWords); it != std::sregex_iterator();
         ++it) {
        const size_t at = it->position() + it->length(1);
        const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const size_t end = text.find('\n', at);
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
        const bool oneLine = text.find('\n') == std::string::npos || text.find('\n') == text.size() - 1;
        found.push_back(where + (oneLine ? "" : ":" + std::to_string(line)) + ": " +
                        text.substr(start, end - start));
    }
    return found;
}

// One line each, each once.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    std::set<std::string> seen;
    for (const std::string& line : lines)
        if (seen.insert(line).second) s += "\n  " + line;
    return s;
}

void ExpectLinuxWords(const std::string& where, const std::string& text, Literals allowed) {
    const std::vector<std::string> found = WindowsWords(where, text, allowed);
    EXPECT_TRUE(found.empty()) << "Windows words:" << Joined(found);
}

std::string Source(const std::string& path) {
    const std::string text = ReadBytes(std::string(VX_SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << "cannot read " << path;
    return text;
}

// What a program prints for --help; its exit status goes to *pStatus.
std::string ProgramHelp(const std::string& program, int* pStatus) {
    const std::string command =
        std::string(VX_PROGRAM_RUNNER) + VX_BINARY_DIR + "/" + program + " --help 2>&1";
    std::string out;
    *pStatus = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        const int status = pclose(p);
        *pStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

std::vector<std::string> Programs() {
#if VX_GUI
    return {"vexaphon", "vexaphon-live", "vexaphon-render"};
#else
    return {"vexaphon-live", "vexaphon-render"};
#endif
}

TEST(UserTexts, TheRuleFindsEachWordAndSparesOnlyTheLiterals) {
    struct Case {
        const char* text;
        Literals allowed;
        size_t words;
    };
    // clang-format off
    const Case cases[] = {
        {"Set in Asio4All Control Panel",                          kNoLiterals,         1},
        {"the ASIO driver \"ASIO4ALL v2\"",                        kNoLiterals,         2},
        {"choose \"Direct KS\" in Options; direct\n ks too",       kNoLiterals,         2},
        {"DirectX version, a registry key under HKEY_LOCAL_MACHINE", kNoLiterals,       3},
        {"on occasion, a direct line to ALSA and JACK",            kNoLiterals,         0},
        {"VEXAPHON_REGISTRY names the settings override file",     kNoLiterals,         1},
        {"VEXAPHON_REGISTRY names the settings override file",     kVariable,           0},
        {"VEXAPHON_REGISTRY names the registry file",              kVariable,           1},
        {"[HKEY_CURRENT_USER\\Software\\Marvolund Multimedia Studios\\Vexaphon]", kVariable, 1},
        {"[HKEY_CURRENT_USER\\Software\\Marvolund Multimedia Studios\\Vexaphon]", kVariableAndSection, 0},
        {"[HKEY_CURRENT_USER\\\\Software\\\\Vexaphon] or HKEY_CURRENT_USER", kVariableAndSection, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WindowsWords("case", c.text, c.allowed).size(), c.words);
    }
    EXPECT_EQ(WindowsWords("f", "one\ntwo ASIO here\n", kNoLiterals),
              std::vector<std::string>{"f:2: two ASIO here"});
}

// Every text of a dialog as the user sees it: its title, each control's text and list items, and
// what the procedure painted.
struct DialogText {
    std::string where, text;
};
std::vector<DialogText> s_dialogTexts;
std::function<void(DialogState*)> s_play;

void Collect(DialogState* d, const std::string& when) {
    const std::string dialog = d->pTemplate->szTitle;
    s_dialogTexts.push_back({dialog + " (title)", dialog});
    for (const DialogControl& c : d->controls) {
        const std::string where = dialog + ", " + when + ", control " + std::to_string(c.id);
        s_dialogTexts.push_back({where, c.text});
        for (const std::string& item : c.items) s_dialogTexts.push_back({where + " item", item});
    }
    for (const DialogPaintItem& p : d->paint)
        if (p.kind == eDlgPaintText) s_dialogTexts.push_back({dialog + ", " + when + ", painted", p.text});
}

void Play(DialogState* d) {
    if (s_play) s_play(d);
}

// The dialogs over the scripted JACK driver and one scripted ALSA device, as a user with both
// interfaces meets them.
class DialogTexts : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = MakeTempDir("texts-" + CurrentTestName());
        g_Log.Start((m_Dir + "/Logfile.txt").c_str());
        RegistryClear();
        InstallScriptedAsio(&m_Asio);
        m_Ks.devices.push_back(CKsScript::Duplex("hw:0", "Scripted Card"));
        m_pOldKs = SetKsBackend(&m_Ks);
        g_iWinMajorVersion = 5;
        BuildAudioInterfaceList();
        InitSampleRateTables();
        g_bAsioPresent = 1;
        ScriptDialogs(Play);
        SetFileChooserBackend(OwnFileChooser);
        s_dialogTexts.clear();
    }
    void TearDown() override {
        s_play = nullptr;
        SetFileChooserBackend(nullptr);
        SetDialogRunner(nullptr);
        SetKsBackend(m_pOldKs == &m_Ks ? nullptr : m_pOldKs);
        UninstallScriptedAsio();
        g_iPinFailure = 0;
        g_Log.Stop();
    }

    CAsioScript m_Asio;
    CKsScript m_Ks;
    IKsBackend* m_pOldKs = nullptr;
    std::string m_Dir;
};

TEST_F(DialogTexts, SpeakOfJackAndAlsa) {
    ASSERT_EQ(g_iNumAudioInterfaces, 2) << "the scripted driver and device did not give both interfaces";
    for (const DialogTemplate* t :
         {&g_OptionsDialog, &g_AboutDialog, &g_AudioErrorDialog, &g_FirstRunDialog}) {
        s_dialogTexts.push_back({std::string(t->szTitle) + " (title)", t->szTitle});
        for (int i = 0; i < t->nItems; ++i)
            s_dialogTexts.push_back(
                {std::string(t->szTitle) + ", template, control " + std::to_string(t->pItems[i].id),
                 t->pItems[i].szText});
    }

    for (int running : {1, 0}) {
        g_iAudioInterface = g_iLastAudioInterface = running;
        s_play = [](DialogState* d) {
            Collect(d, "opened");
            for (int i = 0; i < g_iNumAudioInterfaces; ++i) {
                DialogChooseItem(d, IDC_INTERFACE, i);
                Collect(d, "interface " + std::to_string(i) + " chosen");
            }
            DialogPressEscape(d);
        };
        OpenOptionsDialog(nullptr);
    }
    s_play = [](DialogState* d) { Collect(d, "opened"); };
    OpenAboutBox(nullptr);
    for (int failure : {1, 2}) {
        g_iPinFailure = failure;
        OpenAudioErrorBox(nullptr);
    }
    s_play = [](DialogState* d) {
        for (int page = 0; page < kNumFirstRunPages; ++page) {
            DialogPaint(d);
            Collect(d, "page " + std::to_string(page + 1));
            DialogClickButton(d, IDC_NEXT);
        }
    };
    OpenFirstRunScreens(nullptr);
    s_play = [](DialogState* d) { Collect(d, "opened"); };
    OpenFileChooser(nullptr, "wav", m_Dir.c_str());
    SaveFileChooser(nullptr, "qpr", m_Dir.c_str());

    EXPECT_EQ(ScriptedDialogResources().size(), 8u) << "a dialog was not shown";
    std::vector<std::string> found;
    for (const DialogText& t : s_dialogTexts)
        for (const std::string& f : WindowsWords(t.where, t.text, kNoLiterals)) found.push_back(f);
    EXPECT_TRUE(found.empty()) << "Windows words:" << Joined(found);
}

// The string literals of a stretch of source, adjacent ones joined as the compiler joins them.
std::string StringLiterals(const std::string& code) {
    static const std::regex kLiteral(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::string text;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kLiteral); it != std::sregex_iterator();
         ++it) {
        const std::string raw = (*it)[1];
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                ++i;
                text += raw[i] == 'n' ? '\n' : raw[i];
            } else {
                text += raw[i];
            }
        }
    }
    return text;
}

// The arguments of the call whose bracket opens at `open`, as written (quotes and nested brackets
// skipped); empty when the bracket does not close.
std::vector<std::string> Arguments(const std::string& code, size_t open) {
    std::vector<std::string> args;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open; i < code.size(); ++i) {
        if (code[i] == '"') {
            for (++i; i < code.size() && code[i] != '"'; ++i)
                if (code[i] == '\\') ++i;
        } else if (code[i] == '(') {
            ++depth;
        } else if ((code[i] == ',' && depth == 1) || (code[i] == ')' && --depth == 0)) {
            args.push_back(code.substr(start, i - start));
            start = i + 1;
            if (depth == 0) return args;
        }
    }
    return {};
}

// What an argument that names a variable holds: the literals of the last statement before `at`, in
// the same function, that fills it (snprintf into it, or an assignment).
std::string VariableText(const std::string& code, size_t at, const std::string& name) {
    size_t begin = code.rfind("\n}", at);
    begin = begin == std::string::npos ? 0 : begin;
    const std::regex fills("snprintf\\(\\s*" + name + "\\b|\\b" + name + "\\s*=[^=]");
    std::string text;
    const std::string body = code.substr(begin, at - begin);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), fills); it != std::sregex_iterator();
         ++it) {
        const size_t start = begin + static_cast<size_t>(it->position());
        text = StringLiterals(code.substr(start, code.find(';', start) - start));
    }
    return text;
}

// The texts of every message box the sources show: the text and caption given to MessageBoxA and to
// the audio code's functions that hand their text to a box.
TEST(UserTexts, MessageBoxesSpeakOfJackAndAlsa) {
    static const char* const kBoxCalls[] = {"MessageBoxA", "ReportKsFailure", "FailEnum", "FailSetUp"};
    static const char* const kFolders[] = {"app",     "audio",    "DirectKS2", "diag",
                                           "dsp",     "effects",  "measure",   "platform",
                                           "presets", "recorder", "render",    "surface"};
    std::vector<std::string> found;
    int boxes = 0;
    for (const char* folder : kFolders) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(VX_SOURCE_DIR) + "/" + folder)) {
            const std::string path = entry.path().string();
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            const std::string code = ReadBytes(path);
            const std::string where = path.substr(std::string(VX_SOURCE_DIR).size() + 1);
            for (const char* call : kBoxCalls) {
                const std::regex kCall(std::string("\\b") + call + "\\(");
                for (auto it = std::sregex_iterator(code.begin(), code.end(), kCall);
                     it != std::sregex_iterator(); ++it) {
                    const size_t open = static_cast<size_t>(it->position() + it->length() - 1);
                    // Each argument's literals, or the text of the variable it names (name or name.c_str()).
                    static const std::regex kName(R"(\s*([A-Za-z_]\w*)(\.c_str\(\))?\s*)");
                    std::vector<std::string> texts;
                    std::vector<std::string> args = Arguments(code, open);
                    // The audio code's functions log their text; an argument after the HRESULT is what
                    // the box shows instead.
                    const size_t plain = std::string(call) == "FailSetUp" ? 3 : 2;
                    if (std::string(call) != "MessageBoxA" && args.size() > plain) args = {args.back()};
                    for (const std::string& arg : args) {
                        std::smatch name;
                        std::string text = StringLiterals(arg);
                        if (text.empty() && std::regex_match(arg, name, kName))
                            text = VariableText(code, open, name[1]);
                        std::replace(text.begin(), text.end(), '\n', ' ');
                        if (!text.empty()) texts.push_back(text);
                    }
                    if (texts.empty()) continue;
                    ++boxes;
                    const long line =
                        1 + std::count(code.begin(), code.begin() + static_cast<long>(open), '\n');
                    for (const std::string& text : texts)
                        for (const std::string& f :
                             WindowsWords(where + ":" + std::to_string(line), text, kNoLiterals))
                            found.push_back(f);
                }
            }
        }
    }
    EXPECT_GE(boxes, 10) << "the scan of the sources found too few message boxes";
    EXPECT_TRUE(found.empty()) << "Windows words:" << Joined(found);
}

TEST(UserTexts, HelpAndFirstRunPagesSpeakOfJackAndAlsa) {
    ExpectLinuxWords("help/help.htm", Source("help/help.htm"), kNoLiterals);
    for (const char* page : g_szFirstRunPages)
        ExpectLinuxWords(std::string("help/") + page, Source(std::string("help/") + page), kNoLiterals);
}

TEST(UserTexts, FirstRunPagesAreDrawnWhole) {
    for (const char* page : g_szFirstRunPages) {
        SCOPED_TRACE(page);
        const std::string text = Source(std::string("help/") + page);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the last line has no line feed and is not drawn";
        size_t lines = 0;
        for (size_t start = 0; start < text.size(); ++lines) {
            const size_t end = std::min(text.find('\n', start), text.size());
            EXPECT_LE(end - start, static_cast<size_t>(kMaxPageLine)) << "line " << lines + 1 << " is cut";
            start = end + 1;
        }
        // Drawn 20 pixels apart from y 30, the page must end above the buttons (see DrawFirstRunPage).
        const int lastY = 30 + 20 * static_cast<int>(lines - 1);
        const int pageBottom = DialogUnitsToPixelsY(g_FirstRunDialog.cy) - 46 - 16;
        EXPECT_LE(lastY, pageBottom) << lines << " lines do not fit the page";
    }
}

TEST(UserTexts, ManualPagesAndReadmeSpeakOfJackAndAlsa) {
    for (const std::string& program : Programs())
        ExpectLinuxWords("dist/man/" + program + ".1", Source("dist/man/" + program + ".1"),
                         kVariableAndSection);
    ExpectLinuxWords("README.md", Source("README.md"), kVariableAndSection);
}

TEST(UserTexts, ProgramsHelpSpeaksOfJackAndAlsa) {
    for (const std::string& program : Programs()) {
        int status = 0;
        const std::string help = ProgramHelp(program, &status);
        EXPECT_EQ(status, 0) << program << " --help did not run: " << help;
        EXPECT_FALSE(help.empty()) << program << " --help printed nothing";
        ExpectLinuxWords(program + " --help", help, kVariable);
    }
}

// A manual page tells what its program's --help tells: the files it names and the foot control.
TEST(UserTexts, ManualPagesNameWhatTheirHelpNames) {
    static const std::regex kFile(R"(\b[A-Z][A-Za-z]*\.(txt|dat|sock)\b)");
    static const char* const kTerms[] = {"right-click", "program change", "bank select", "midi_in"};
    for (const std::string& program : Programs()) {
        SCOPED_TRACE(program);
        int status = 0;
        std::string help = ProgramHelp(program, &status);
        // The page as it reads: roff's escaped hyphens as hyphens, any case.
        std::string page =
            std::regex_replace(Source("dist/man/" + program + ".1"), std::regex(R"(\\-)"), "-");
        std::set<std::string> wanted;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), kFile); it != std::sregex_iterator();
             ++it)
            wanted.insert(it->str());
        for (const std::string& file : wanted) EXPECT_NE(page.find(file), std::string::npos) << file;
        for (std::string* s : {&help, &page})
            std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* term : kTerms)
            if (help.find(term) != std::string::npos) {
                EXPECT_NE(page.find(term), std::string::npos) << term;
            }
    }
}

}  // namespace
