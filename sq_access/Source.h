// A database the export reads from. One implementation per client library;
// an instance is one connection, used by one thread at a time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqa {

struct Params {
    std::string type;  // index into the connection-type list, as decimal text
    std::string user;
    std::string password;  // never written anywhere
    std::string database;
    std::string port;
    std::string address;
    std::string table;
};

struct Column {
    std::string name;
    bool numeric = false;
};

enum class ConnectResult { Connected, ConnectionError, QueryError };

// One row of the mapped columns, in the mapping's order; nullopt is NULL.
// The texts stay valid during the sink's call only.
using Row = std::vector<std::optional<std::string_view>>;
// Receives each row; returns false to abandon the export.
using RowSink = std::function<bool(const Row&)>;

class Source {
public:
    virtual ~Source() = default;
    // Connects and reads the table's columns; on failure nothing stays open
    // and error says why (without the password).
    virtual ConnectResult Connect(const Params& params, std::string& error) = 0;
    virtual const std::vector<Column>& columns() const = 0;
    // Streams the named columns of the table, row by row, to sink.
    virtual bool Export(const std::vector<std::string>& columnNames, const RowSink& sink, std::string& error) = 0;
};

// The connection types, in the order of DbConnectionTypes.
enum class SourceType { PostgreSQL = 0, MySQL = 1, SQLite = 2 };
std::unique_ptr<Source> MakeSource(SourceType type);

// "loja.produtos" -> {"loja", "produtos"}; "produtos" -> {"produtos"}.
std::vector<std::string> SplitTableName(const std::string& table);

}  // namespace sqa
