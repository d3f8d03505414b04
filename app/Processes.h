// Running processes, for the single-instance guard.
#pragma once

#include <string>

// Number of running processes whose executable's name part, upper-cased
// (ASCII letters only), equals exeName upper-cased, or that name without
// its ".EXE" extension (Linux executables carry none); failing that, whose
// whole path does. procRoot is the proc file system (a folder of the same
// shape in tests).
int CountProcesses(const std::string& exeName, const std::string& procRoot = "/proc");
