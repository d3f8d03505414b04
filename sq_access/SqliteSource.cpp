// SQLite through its own C library: the file opened read-only (a missing
// file is an error, never a new empty database), values as SQLite's exact
// text. A progress handler gives up a statement when the library shuts
// down; a locked database is waited for up to the wait limit.
#include <sqlite3.h>
#include <sys/stat.h>

#include "Select.h"
#include "Source.h"

namespace sqa {
namespace {

// The quote rule BuildSelect gets for table and column names: double quotes are the SQL identifier
// quotes that SQLite understands.
const QuoteRule kDoubleQuote{'"'};

// SQLite's own affinity rules on a declared type: "INT" anywhere, or none
// of the text ones, holds numbers.
bool IsNumericDeclaration(const char* declared)
{
    // A null or empty declared type, as an expression column has, counts as not numeric.
    if (!declared || !*declared)
        return false;
    std::string upper(declared);
    // ASCII-only upper-casing, independent of locale: "varchar(20)" becomes "VARCHAR(20)" and is
    // text by CHAR, "bigint" is numeric by INT, and "DECIMAL(10,2)" matches nothing and so is
    // numeric.
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper.find("INT") != std::string::npos)
        return true;
    for (const char* text : {"CHAR", "CLOB", "TEXT", "BLOB"}) {
        if (upper.find(text) != std::string::npos)
            return false;
    }
    return true;
}

class Statement {
public:
    // On a failed prepare SQLite leaves stmt_ null, which callers test through get(); finalizing a
    // null statement does nothing.
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteSource : public Source {
public:
    ~SqliteSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        // A second Connect first lets the earlier database go; every failure path below also ends
        // with db_ null.
        Close();
        struct stat st {};
        // A directory, or a path that names nothing, is refused here before SQLite is asked to
        // open it.
        if (params.database.empty() || ::stat(params.database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "arquivo de banco inexistente";
            return ConnectResult::ConnectionError;
        }
        if (sqlite3_open_v2(params.database.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            error = db_ ? ClientMessage(sqlite3_errmsg(db_)) : "sem memoria";
            Close();
            return ConnectResult::ConnectionError;
        }
        // A locked database is retried for up to the wait limit; after that a step returns
        // SQLITE_BUSY, which Export reports.
        sqlite3_busy_timeout(db_, g_waitLimitMs.load());
        // Progress runs about every 1000 virtual-machine instructions; a nonzero return makes the
        // running step fail with SQLITE_INTERRUPT.
        sqlite3_progress_handler(db_, 1000, &SqliteSource::Progress, this);
        const std::optional<std::string> probe = BuildSelect({}, params.table, kDoubleQuote);
        if (!probe) {
            error = "tabela invalida";
            Close();
            return ConnectResult::QueryError;
        }
        // Preparing the probe with LIMIT 0 reports errors such as a missing table and yields the
        // result columns without reading a row.
        Statement statement(db_, *probe + " LIMIT 0");
        if (!statement.get()) {
            // Not a database (a text file, say) shows here first.
            error = ClientMessage(sqlite3_errmsg(db_));
            const int code = sqlite3_errcode(db_);
            Close();
            // A file that is not a database is a connection error; anything else, such as a
            // missing table, is a query error.
            return code == SQLITE_NOTADB ? ConnectResult::ConnectionError : ConnectResult::QueryError;
        }
        table_ = params.table;
        columns_.clear();
        // Column names and declared types come from the prepared probe; a null name is stored as
        // an empty string.
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
            const char* name = sqlite3_column_name(statement.get(), i);
            columns_.push_back({name ? name : "", IsNumericDeclaration(sqlite3_column_decltype(statement.get(), i))});
        }
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        if (!db_) {
            error = "conexao perdida";
            return false;
        }
        const std::optional<std::string> select = BuildSelect(names, table_, kDoubleQuote);
        if (!select) {
            error = "coluna invalida";
            return false;
        }
        Statement statement(db_, *select);
        if (!statement.get()) {
            error = ClientMessage(sqlite3_errmsg(db_));
            return false;
        }
        sqlite3_stmt* stmt = statement.get();
        // Only columns that both the statement and the names have are read, so neither index goes
        // past its end.
        const int count = std::min(sqlite3_column_count(stmt), static_cast<int>(names.size()));
        Row row(names.size());
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < count; ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                    row[static_cast<std::size_t>(i)] = std::nullopt;
                    continue;
                }
                // The text first, then its length: the order SQLite asks for.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // For integers and reals the text above is SQLite's own rendering of the number.
                const int bytes = sqlite3_column_bytes(stmt, i);
                row[static_cast<std::size_t>(i)] = std::string_view(text ? text : "", text ? static_cast<std::size_t>(bytes) : 0);
            }
            // A false from the sink stops the export; the statement is finalized when statement
            // goes out of scope.
            if (!sink(row)) {
                error = "exportacao interrompida";
                return false;
            }
        }
        // SQLITE_INTERRUPT comes from Progress, and SQLITE_BUSY from the busy timeout running out;
        // any other code is reported with SQLite's message.
        if (step != SQLITE_DONE) {
            error = step == SQLITE_INTERRUPT ? "exportacao interrompida"
                    : step == SQLITE_BUSY    ? SilenceText("banco bloqueado")
                                             : ClientMessage(sqlite3_errmsg(db_));
            return false;
        }
        return true;
    }

private:
    static int Progress(void* self)
    {
        return static_cast<SqliteSource*>(self)->Cancelled() ? 1 : 0;
    }

    void Close()
    {
        // sqlite3_close_v2 defers the actual close until any statements still open are finalized.
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    std::string table_;
    std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Source> MakeSqliteSource()
{
    return std::make_unique<SqliteSource>();
}

}  // namespace sqa
