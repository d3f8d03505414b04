// Writes the TXT product file from a source: in the delimited layout the
// lookup library reads, into a temporary file beside the target that
// replaces it only once complete and on disk.
#pragma once

#include <atomic>
#include <string>

#include "Source.h"

namespace sqa {

struct Mapping {
    bool fourLines = false;
    std::string barcode, description, price, line3, line4;
};

struct ExportJob {
    Mapping mapping;
    std::string separator;  // empty: ";"
    std::string path;
};

// True when the file was replaced; status then says how many products it
// holds, otherwise why nothing changed. cancel, when set during the export,
// abandons it and leaves the old file as it was.
bool ExportToFile(Source& source, const ExportJob& job, const std::atomic<bool>* cancel, std::string& status);

// The name of the temporary files an export of path uses (a prefix).
std::string TemporaryPrefix(const std::string& path);

}  // namespace sqa
