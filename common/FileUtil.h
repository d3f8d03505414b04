// Small POSIX file helpers shared by the settings and the log.
#pragma once

#include <string>

namespace fileutil {

// True when path names an existing file system entry.
bool Exists(const std::string& path);

// Reads the whole file into out. False with errno set on failure.
bool ReadAll(const std::string& path, std::string& out);

// Replaces path's content by writing a temporary file in the same folder,
// flushing it to disk and renaming it over path, so that path holds either
// the old or the new content whatever fails. The new file gets mode less the
// process's creation mask (umask), as a file created anew would. False with
// errno set on failure; no temporary file is left behind.
bool ReplaceAtomically(const std::string& path, const std::string& content, unsigned mode);

// Creates (mode 0666 less the creation mask) or truncates path and writes
// content. False with errno set.
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace fileutil
