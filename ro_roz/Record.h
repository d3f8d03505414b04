// One line of the TXT product file read as its layout says: the record
// parser. No I/O; fuzzed on its own.
#pragma once

#include <optional>
#include <string_view>

#include "Layout.h"

namespace roroz {

// The fields of one line, as views into it.
struct RawRecord {
    std::string_view barcode;  // trimmed on both sides
    std::string_view description, price, line3, line4;  // trimmed on the right
};

// The barcode of a line (a line without its line end); nullopt for a line
// that is not a record: too short for the fixed layout, fewer than two
// separators in the delimited one, or no barcode.
std::optional<std::string_view> ParseBarcode(const Layout& layout, std::string_view line);

// All fields of a line, or nullopt as for ParseBarcode.
std::optional<RawRecord> ParseRecord(const Layout& layout, std::string_view line);

}  // namespace roroz
