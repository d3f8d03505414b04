// The configuration window's steps with the database access library, with
// no widget: handing the connection parameters over by their names, what a
// connect result looks like, the column names, and the map-and-export
// sequence that both the export button and the start-up export run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sqlsource {

struct Connection {
    int type = -1;  // index into the library's connection types
    std::string user, password, database, port, address, table;
};
void SetParams(const Connection& c);

// How the window shows a connect result: the status text and its colour.
struct ConnectLook {
    const char* text;
    uint8_t red, green, blue;
    bool connected;
};
// nullptr for a code the library does not give.
const ConnectLook* LookOf(int32_t code);

// The connected table's column names, in order.
std::vector<std::string> FieldNames();

struct Mapping {
    bool fourLines = false;
    std::string barcode, description, price, line3, line4;
};
struct ExportOutcome {
    bool mapped = false;    // the library took the mapping
    bool chosen = false;    // a file was given
    bool exported = false;  // the file was replaced
    std::string status;     // the library's status text
};
// Maps the columns; if the library takes them, asks for the file (the
// button asks the user, the start-up export has it) and, given one,
// exports to it.
using PathChooser = std::function<std::optional<std::string>()>;
ExportOutcome MapAndExport(const Mapping& mapping, const std::string& separator, const PathChooser& choosePath);

}  // namespace sqlsource
