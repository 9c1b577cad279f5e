#pragma once
// Shared helpers of the test programs.

#include <string>

// A fresh empty folder below the build tree for one test's files.
std::string MakeTempDir(const std::string& name);

// Runs a command line (tests only: fixed commands built from the test's own paths) and returns
// its exit status, or -1 when it could not run.
int RunCommand(const std::string& command);

// True when a program of that name is on PATH.
bool HaveProgram(const std::string& name);
