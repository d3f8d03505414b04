// Running processes, for the single-instance guard.
#pragma once

#include <string>

// Number of running processes whose program file name (no folder),
// upper-cased (ASCII letters only), equals exeName upper-cased, or that name
// without its ".EXE" extension (Linux executables carry none). The name is
// read from each process's command line, which every user may read, or its
// kernel name when that is empty. procRoot is the proc file system (a folder
// of the same shape in tests).
int CountProcesses(const std::string& exeName, const std::string& procRoot = "/proc");
