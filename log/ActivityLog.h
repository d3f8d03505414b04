// The activity log: a text file of dated lines that trims its oldest lines
// when it grows past a size limit. One per process; LogWrite may be called
// from any thread once the first LogInit has returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Sets the log up. The first call of the process stores the file name and
// limits, writes the section header and returns true; every call writes the
// debug level when it does not lower it. Later calls return false.
bool LogInit(const std::string& fileName, int32_t maxSize, int32_t cutLines, int32_t debugLevel);

// Appends one dated line when the log is set up and level does not exceed
// the debug level. Never reports a failure: a line that cannot be written is
// dropped.
void LogWrite(int32_t level, std::string_view text);

// "TRUE" or "FALSE".
std::string BoolToText(bool value);

namespace activity_log_testing {
// Returns the module to its state at process start, for tests only.
void Reset();
}  // namespace activity_log_testing
