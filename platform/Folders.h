#pragma once
// Where the program keeps its files. Run from its build folder, everything stays where it always
// was: the install path (which holds "Presets") is the program's own folder, and Settings.dat, the
// first-start marker, Logfile.txt, the lock and the read-only Textures/ and help/ are found in the
// current directory. Installed (the program's folder has the package's data folder at
// kProgramToDataFolder, as PREFIX/bin has PREFIX/share/vexaphon), what the user changes lives in the
// user's own folders and the read-only files come from the package:
//   install path  $XDG_DATA_HOME/vexaphon    (~/.local/share/vexaphon)
//   config        $XDG_CONFIG_HOME/vexaphon  (~/.config/vexaphon): Settings.dat, the first-start marker
//   state         $XDG_STATE_HOME/vexaphon   (~/.local/state/vexaphon): Logfile.txt
//   runtime       $XDG_RUNTIME_DIR, else the config folder: the single-instance lock
//   data          PREFIX/share/vexaphon: Textures/, help/

#include <string>

struct ProgramFolders {
    bool installed = false;
    std::string install;
    std::string config;  // "" stands for the current directory, here and below
    std::string state;
    std::string runtime;
    std::string data;
};

// The folders for a program that lives in `programFolder`, from the environment as it is now.
ProgramFolders FindProgramFolders(const std::string& programFolder);
// The folders of the running program.
ProgramFolders GetProgramFolders();
// The folder holding the running program's file ("" when it cannot be read).
std::string GetProgramFolder();

// `name` inside `folder`; just `name` when the folder is "" (the current directory).
std::string InFolder(const std::string& folder, const char* name);

// Creates `folder` and any missing parents, the new ones readable by the user only; "" and a folder
// that exists already are fine. False with the reason.
bool MakeFolders(const std::string& folder, std::string* pError);
