#pragma once
// Starting the desktop's programs: a program with its arguments (an argument vector, never a
// shell), or an address or a file opened with the desktop's own opener (xdg-open). The program
// runs on its own; its result is not awaited. Tests put a recording handler in its place.

#include <string>
#include <vector>

// 1 when the program was started (it may still fail on its own afterwards).
int LaunchProgram(const std::vector<std::string>& argv);
// xdg-open with the address or path as its one argument.
int OpenAddress(const std::string& address);

typedef int (*LaunchHandler)(const std::vector<std::string>& argv);
// Installs a handler (null: the real start again) and returns the one it replaces.
LaunchHandler SetLaunchHandler(LaunchHandler pHandler);

// The scripted twin: records every argument vector and answers 1.
void ScriptLaunches();
std::vector<std::vector<std::string>> ScriptedLaunches();

// Splits a command setting into words at blanks (no quoting, no shell expansion).
std::vector<std::string> SplitCommand(const std::string& command);
