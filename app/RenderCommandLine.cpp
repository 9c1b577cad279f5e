/*
 * Turns the renderer's arguments into a RenderOptions and builds its help text. The table
 * kRenderOptions serves both: ParseOptions works through its rows, whose handlers store a value or
 * refuse it, and OptionsHelp lists the same rows in the usage text. ParseRenderArgs then checks
 * what a single row cannot see, such as options that exclude each other and the number of file
 * names, and fills in either one input and output or a list of inputs. RenderHelp adds the panels'
 * value ranges, read from the panel tables at run time.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Renderer.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"

namespace {

// clang-format off
const OptionRow<RenderOptions> kRenderOptions[] = {
    {"block", 0, "N", "frames per block, 25 to 2000 (default 1200)", StoreBlock<RenderOptions>},
    {"set", 0, "P:V1,V2,...",
     "switch effect panel P on (its number 0 to 21 or its name in any\n"
     "case: Echo, \"MT Echo\") and write the values into its fields\n"
     "in knob order, as a preset does (times in seconds,\n"
     "percentages as fractions, gains in dB). Repeatable. The panels\n"
     "and their values are listed at the end.",
     StoreSet<RenderOptions>},
    {"preset", 0, "NAME|NUMBER",
     "apply a preset before the --set options, as a click in the preset\n"
     "list does: a factory or user preset by its name or list position",
     StorePreset<RenderOptions>},
    {"preset-file", 0, "FILE", "apply the preset held in a preset file (.qpr)", StorePresetFile<RenderOptions>},
    {"list-presets", 0, nullptr,
     "print the preset list, position and name: the factory presets,\n"
     "then the user presets of the Presets folder",
     SetFlag<RenderOptions, &RenderOptions::listPresets>},
    {"presets-dir", 0, "DIR",
     "read user presets from DIR instead of the Presets folder (beside\n"
     "the program, or ~/.local/share/vexaphon/Presets when installed)",
     StorePresetsDir<RenderOptions>},
    {"save-preset", 0, "FILE",
     "write the effects switched on at the end as a preset file, as the\n"
     "Save button does (.qpr is added; an existing file is replaced)",
     [](RenderOptions& o, const OptionValue& v) { return v.NotEmpty(&o.savePreset); }},
    {"mixer", 0, "VI,BI,VO,BO",
     "input volume, input balance, output volume, output balance\n"
     "(default 1,0.5,0.5,0.5)",
     StoreMixer<RenderOptions>},
    {"cabinet", 0, "FILE|off",
     "play through a speaker cabinet after Post EQ: convolve the signal\n"
     "with the impulse response in FILE (WAV, FLAC or AIFF, mono or\n"
     "stereo, at most 10 s, resampled to the input's rate), or off",
     StoreCabinet<RenderOptions>},
    {"cabinet-level", 0, "DB", "the cabinet's level in dB, -60 to 30 (default 0)",
     StoreCabinetLevel<RenderOptions>},
    {"tail", 0, "SECONDS", "process that much silence after the input (default 0)",
     [](RenderOptions& o, const OptionValue& v) {
         // Both ends are allowed, and a NaN would fail the comparisons and be refused. RunRender
         // turns the seconds into frames at the input's rate: 0.5 at 48000 Hz adds 24000 frames of
         // silence.
         if (ParseFloat(v.text, &o.tail) && o.tail >= 0 && o.tail <= 3600) return true;
         return v.Refuse("seconds from 0 to 3600");
     }},
    {"stereo-in", 0, nullptr,
     "feed both input channels as they are (default: the left channel\n"
     "feeds both, as the live drivers do)",
     SetFlag<RenderOptions, &RenderOptions::stereoIn>},
    {"format", 0, "s8|s16|s24|s32|f32",
     "output samples (default: the input's; integers are rounded\n"
     "and saturated, f32 holds the chain's values divided by 32768)",
     [](RenderOptions& o, const OptionValue& v) {
         int k;
         // k is the matched word's place in the list, counted from 0, so the words must stay in
         // the order of RenderOptions::Format from kS8 on: s24 is word 2 and becomes kS8 + 2.
         // ChooseOutputFormat uses that value as an index into its own table, which has to keep
         // the same order.
         if (!v.OneOf({"s8", "s16", "s24", "s32", "f32"}, &k, "s8, s16, s24, s32 or f32")) return false;
         o.format = static_cast<RenderOptions::Format>(RenderOptions::kS8 + k);
         return true;
     }},
    {"out-dir", 0, "DIR", "render every INPUT into DIR (made when missing) under its own name",
     [](RenderOptions& o, const OptionValue& v) { return v.NotEmpty(&o.outDir); }},
    {"jobs", 'j', "N", "renders side by side with --out-dir (default: one per core)",
     [](RenderOptions& o, const OptionValue& v) { return v.Int(1, 256, &o.jobs, "a number from 1 to 256"); }},
    {"log", 0, "FILE", "write the log to FILE (default: no log)",
     [](RenderOptions& o, const OptionValue& v) { o.log = v.text; return true; }},
    {"report", 0, "levels|tuner|analyser",
     "levels: print the held input and output peaks in dBFS every\n"
     "100 ms of audio; tuner: the tuner's note, frequency, reference\n"
     "and advice every 100 ms (switch the tuner on with --set 19:);\n"
     "analyser: switch the analyser on and print its loudest band\n"
     "each time the display changes. Repeatable.",
     [](RenderOptions& o, const OptionValue& v) {
         // One use sets one flag and leaves the other two alone, which is how repeated options add
         // up. Words 0 and 1 are tested for; the remaining one, 2, is the analyser.
         int k;
         if (!v.OneOf({"levels", "tuner", "analyser"}, &k, "levels, tuner or analyser")) return false;
         (k == 0 ? o.reportLevels : k == 1 ? o.reportTuner : o.reportAnalyser) = true;
         return true;
     }},
    {"tuning", 0, "T", "tuner tuning 0 to 5 (5 is standard E) before the run",
     [](RenderOptions& o, const OptionValue& v) { return v.Int(0, 5, &o.tuning, "a number from 0 to 5"); }},
    {"string", 0, "S", "tuner string 0 to 5 (0 is the lowest) before the run",
     [](RenderOptions& o, const OptionValue& v) { return v.Int(0, 5, &o.string, "a number from 0 to 5"); }},
    {"analyser-mode", 0, "octave|full", "analyser layout: semitone bands or the full range",
     [](RenderOptions& o, const OptionValue& v) {
         int k;
         // The word's place is itself the mode stored, so full must stay first here although the
         // help names octave first.
         if (!v.OneOf({"full", "octave"}, &k, "octave or full")) return false;
         o.analyserMode = k;  // 1 octave, 0 full range
         return true;
     }},
    {"start-octave", 0, "N", "lowest octave the analyser shows in octave mode",
     [](RenderOptions& o, const OptionValue& v) {
         return v.Int(0, 8, &o.startOctave, "a number from 0 to 8");
     }},
    {"version", 0, nullptr, "print the version",
     SetFlag<RenderOptions, &RenderOptions::version>},
    {"help", 'h', nullptr, "show this text",
     SetFlag<RenderOptions, &RenderOptions::help>},
};
// clang-format on

}  // namespace

// The options in the middle are generated from kRenderOptions, so a new row shows up without an
// edit here. The text around them is written by hand and has to follow changes in ParseRenderArgs
// and in the exit statuses.
std::string RenderUsage() {
    return "Usage: vexaphon-render [options] INPUT OUTPUT\n"
           "       vexaphon-render [options] --out-dir DIR [-j N] INPUT...\n"
           "       vexaphon-render [--preset ...] [--set ...] --list-presets | --save-preset FILE.qpr\n"
           "\n"
           "Runs a recording through Vexaphon's effect chain, block by block, exactly as live audio\n"
           "runs, and writes the result in stereo. Use it to re-amp a dry take.\n"
           "\n"
           "INPUT is a WAV (8 to 32-bit integer or float, WAVE_FORMAT_EXTENSIBLE, RF64), FLAC, AIFF\n"
           "or Ogg Vorbis file, mono or stereo, at any sampling frequency (the chain runs at the\n"
           "file's rate); - reads standard input. OUTPUT's type follows its extension (.wav, .flac,\n"
           ".aif/.aiff, .ogg; WAV for any other name, RF64 beyond 4 GB); - writes a WAV file to\n"
           "standard output. OUTPUT has as many frames as INPUT plus the tail and keeps INPUT's\n"
           "resolution unless --format says otherwise.\n"
           "\n"
           "With --out-dir, every INPUT is rendered into DIR under its own name, N at a time (default:\n"
           "one per core), with a progress bar on a terminal and a line per file otherwise. A file that\n"
           "fails is reported and the others go on.\n"
           "\n"
           "Options (a value follows its option or an \"=\": --block 256, --block=256, -j4):\n" +
           OptionsHelp(kRenderOptions) +
           "\n"
           "Exit status: 0 success, 2 bad arguments or unreadable input, 1 output not written; with\n"
           "--out-dir, 0 when every file was rendered, else the worst status of a failed file.\n";
}

// The usage text followed by one line per panel: its number, its title and its fields in the order
// --set takes them. The --set row's help points to this list as "at the end", so it must stay
// last.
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
            // A field that reports no range is left out of the line.
            if (!PresetFieldRange(p, i, &r)) continue;
            // A field labelled Gain from -12 to 12 with the unit dB prints as "Gain -12..12 dB";
            // with an empty unit the space before it goes too. An entry too long for the buffer is
            // cut short, not written past its end.
            std::snprintf(range, sizeof range, "%s %g..%g%s%s", r.label, static_cast<double>(r.min),
                          static_cast<double>(r.max), r.unit[0] ? " " : "", r.unit);
            text += std::string(i ? ", " : " ") + range;
        }
        text += "\n";
    }
    return text;
}

// True leaves one of three shapes: input and output set, inputs filled for a batch, or no file
// names at all for help, version and preset-only runs. RunRender takes an empty input as the sign
// for a preset-only run. On false *pError has the reason, and *pOptions may already hold some of
// the values.
bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions* pOptions, std::string* pError) {
    RenderOptions& o = *pOptions;
    std::vector<std::string> positional;
    if (!ParseOptions(args, kRenderOptions, pOptions, &positional, pError)) return false;
    // Ahead of the checks below, so that --help and --version need no file names.
    if (o.help || o.version) return true;
    if (!OnePresetSource(o.preset, o.presetFile, pError)) return false;
    // Listing or saving presets needs no audio.
    if (positional.empty() && (o.listPresets || !o.savePreset.empty())) return true;
    if (!o.outDir.empty()) {
        // Reached without INPUT when neither --list-presets nor --save-preset was given; with one
        // of them the function has already returned true, even if --out-dir is set.
        if (positional.empty()) {
            *pError = "--out-dir needs at least one INPUT file (see --help)";
            return false;
        }
        // Every file of a batch is rendered in its own child process with a copy of these options.
        // The children would share one log and one preset file, and their reports and preset lists
        // would go to /dev/null.
        if (o.reportLevels || o.reportTuner || o.reportAnalyser || !o.log.empty() || !o.savePreset.empty() ||
            o.listPresets) {
            *pError = "--report, --log, --save-preset and --list-presets take one input, not --out-dir";
            return false;
        }
        // RunBatch names an output after its input's last path component: takes/a.wav becomes
        // DIR/a.wav. Two inputs with the same file name pass here and are refused there.
        for (const std::string& input : positional) {
            if (input == "-") {
                *pError = "standard input (-) has no name to render under in --out-dir";
                return false;
            }
        }
        // input and output stay unset; StartBatchJob fills them in for each child.
        o.inputs = positional;
        return true;
    }
    // None or one gets the "expected" message, three or more the hint at --out-dir. A single name
    // beside --list-presets also ends here, since only a run without any names skips the audio.
    if (positional.size() != 2) {
        *pError = positional.size() > 2 ? "several inputs need --out-dir DIR (see --help)"
                                        : "expected INPUT and OUTPUT (see --help)";
        return false;
    }
    // The order on the command line alone tells the two apart. With --list-presets or
    // --save-preset as well, the render still runs.
    o.input = positional[0];
    o.output = positional[1];
    return true;
}
