/*
 * Thin layer over the database access library for the configuration window. It passes the
 * connection fields as text by parameter id and maps connect result codes to a status look. It
 * also copies the column names out of a fixed buffer and runs the map-then-export sequence, asking
 * for the target path only once the library accepts the mapping.
 */
#include "SqlSource.h"

#include <cstring>

#include "Sq_access.h"

namespace sqlsource {

void SetParams(const Connection& c)
{
    DbSetParam(DB_PARAM_TYPE, std::to_string(c.type).c_str());
    DbSetParam(DB_PARAM_USER, c.user.c_str());
    DbSetParam(DB_PARAM_PASSWORD, c.password.c_str());
    DbSetParam(DB_PARAM_DATABASE, c.database.c_str());
    DbSetParam(DB_PARAM_PORT, c.port.c_str());
    DbSetParam(DB_PARAM_ADDRESS, c.address.c_str());
    DbSetParam(DB_PARAM_TABLE, c.table.c_str());
}

const ConnectLook* LookOf(int32_t code)
{
    static const struct {
        int32_t code;
        ConnectLook look;
    } kLooks[] = {
        {DB_CONNECTED, {"CONECTED", 0, 128, 0, true}},
        {DB_CONNECTION_ERROR, {"CONNECION_ERROR", 255, 0, 0, false}},
        {DB_QUERY_ERROR, {"QUERY_ERROR", 255, 0, 0, false}},
        {DB_ALREADY_CONNECTED, {"CONNECTION_EXIST", 0, 0, 255, false}},
    };
    for (const auto& l : kLooks) {
        if (l.code == code)
            return &l.look;
    }
    return nullptr;
}

std::vector<std::string> FieldNames()
{
    // Static to keep the 64 KB buffer off the stack, and cleared on each call so that names from
    // an earlier table do not remain.
    static char names[255][256];
    std::memset(names, 0, sizeof names);
    const int32_t last = DbGetFieldNames(names);
    std::vector<std::string> out;
    // last is the index of the final name, so a negative result yields an empty list. The forced
    // NUL ends any name that fills its 256 bytes.
    for (int32_t i = 0; i <= last && i < 255; ++i) {
        names[i][255] = '\0';
        out.emplace_back(names[i]);
    }
    return out;
}

ExportOutcome MapAndExport(const Mapping& m, const std::string& separator, const PathChooser& choosePath)
{
    ExportOutcome out;
    char status[256] = {0};
    DbSetFieldMap(m.fourLines ? 1 : 0, status, m.barcode.c_str(), m.description.c_str(), m.price.c_str(),
                  m.line3.c_str(), m.line4.c_str());
    status[255] = '\0';
    // Only the exact status text "Failure" counts as a refused mapping.
    out.mapped = std::strcmp(status, "Failure") != 0;
    if (!out.mapped) {
        out.status = status;
        return out;
    }
    const std::optional<std::string> path = choosePath();
    if (!path)
        return out;
    out.chosen = true;
    out.exported = DbExportTxt(separator.c_str(), path->c_str(), status) != 0;
    status[255] = '\0';
    out.status = status;
    return out;
}

}  // namespace sqlsource
