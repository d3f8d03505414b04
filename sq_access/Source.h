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

// How long a database may stay silent before a wait on it is given up (the
// statement cancelled, the connection closed): so that no caller waits
// without bound on a stalled server or a locked table. Tests shorten it.
extern std::atomic<int> g_waitLimitMs;
// The same in whole seconds, at least 1, for clients that count in seconds.
int WaitLimitSeconds();

class Source {
public:
    virtual ~Source() = default;
    // A flag that, once set, makes every wait of this connection give up at
    // once (the library's shutdown). Not owned.
    void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // Connects and reads the table's columns; on failure nothing stays open
    // and error says why (without the password).
    virtual ConnectResult Connect(const Params& params, std::string& error) = 0;
    virtual const std::vector<Column>& columns() const = 0;
    // Streams the named columns of the table, row by row, to sink.
    virtual bool Export(const std::vector<std::string>& columnNames, const RowSink& sink, std::string& error) = 0;

protected:
    bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    const std::atomic<bool>* cancel_ = nullptr;
};

// The connection types, in the order of DbConnectionTypes: one file each.
enum class SourceType { PostgreSQL = 0, MySQL = 1, SQLite = 2, Firebird = 3, ODBC = 4 };

std::unique_ptr<Source> MakePgSource();
std::unique_ptr<Source> MakeMariaSource();
std::unique_ptr<Source> MakeSqliteSource();
std::unique_ptr<Source> MakeFirebirdSource();
std::unique_ptr<Source> MakeOdbcSource();

struct SourceKind {
    const char* name;  // as the connection page lists it
    std::unique_ptr<Source> (*make)();
};
// The table of the connection types, indexed by SourceType.
const std::vector<SourceKind>& SourceKinds();
// The type whose index parameter 0 gives as decimal text ("0".."4").
std::optional<SourceType> SourceTypeOf(const std::string& index);
std::unique_ptr<Source> MakeSource(SourceType type);

// ODBC: the connection string for parameter 3 (a data source name, or a
// whole string kept as it is) with the user and password added in braces
// unless the string names its own.
std::string OdbcConnectionString(const Params& params);

// "o banco de dados nao respondeu em N s (<what>)": a wait given up.
std::string SilenceText(const char* what);

// Length of the UTF-8 character that starts at text[i] (1-4), or 0 when
// the bytes there are not a well-formed one.
std::size_t Utf8CharLength(std::string_view text, std::size_t i);

// A message text from a client library made safe for a status line: valid
// UTF-8, no line breaks, at most 200 bytes.
std::string ClientMessage(std::string_view text);

}  // namespace sqa
