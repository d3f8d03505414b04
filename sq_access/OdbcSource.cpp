// Any database with an ODBC driver (SQL Server through FreeTDS, among
// others) through unixODBC. Parameter 3 is a data source name or a whole
// connection string. Names and texts cross as UTF-16 (the W functions), so
// that every driver's own character set arrives as UTF-8; numbers are read
// as the driver's exact text. Identifiers are quoted with the driver's own
// quote character. A watchdog cancels the statement (SQLCancel, meant to be
// called from another thread) when the driver stays silent past the wait
// limit or the library shuts down.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "Select.h"
#include "Source.h"
#include "Watchdog.h"

namespace sqa {
namespace {

// Decodes UTF-8 into UTF-16 one sequence at a time. The lead byte's high bits pick a length of 1
// to 4 bytes, and the payload bits of the continuation bytes are joined. A lead byte that fits no
// pattern, or whose sequence would run past the end, becomes U+FFFD and advances one byte.
// Example: "é" as C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::u16string Utf16(std::string_view s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        } else {
            cp = 0xFFFD;
            n = 1;
        }
        // Code points above U+FFFF become a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

// Appends n UTF-16 units to out as UTF-8 without clearing it, so callers can build one string from
// several pieces.
void AppendUtf8(std::string& out, const char16_t* s, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one merges into one code point. A lone surrogate of
        // either kind becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        // Example: 0xE9 is below 0x800, so it becomes the two bytes C3 A9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

// Hands the buffer of s to the W functions without a copy. The pointer lives only as long as s is
// unchanged, and SQL_NTS relies on std::u16string keeping a terminating zero after its data.
SQLWCHAR* W(std::u16string& s)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// The diagnostics of a failed call, as one line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string out;
    // Reads at most five diagnostic records and stops at the first one the driver does not return.
    // The messages are joined with "; ".
    for (SQLSMALLINT i = 1; i <= 5; ++i) {
        SQLWCHAR state[6], message[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message, 512, &length)))
            break;
        if (!out.empty())
            out += "; ";
        // length counts characters and can exceed the 512-unit buffer when a message was cut, so
        // at most 511 units (the buffer less its terminating zero) are converted.
        AppendUtf8(out, reinterpret_cast<const char16_t*>(message), std::min<std::size_t>(static_cast<std::size_t>(length), 511));
    }
    // When no record came back, the empty text is replaced by a fixed message before ClientMessage
    // receives it.
    return ClientMessage(out.empty() ? "erro ODBC" : out);
}

// Columns of these types are fetched as narrow text in GetText. Every other type, dates and
// strings included, takes the UTF-16 path.
bool IsNumericType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TINYINT:
        return true;
    default:
        return false;
    }
}

// A value for a connection string: as it is when plain; in braces, a
// closing brace doubled, when it holds what would end or change it. (Some
// drivers do not take a data source name in braces.)
std::string Braced(const std::string& value)
{
    // A value stays bare only when it holds none of ; { } = and neither starts nor ends with a
    // space. For example, "sales" stays as it is, while "a}b;c" becomes "{a}}b;c}". An empty value
    // stays bare.
    if (value.find_first_of(";{}=") == std::string::npos && (value.empty() || (value.front() != ' ' && value.back() != ' ')))
        return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

bool HasKey(const std::string& connection, const char* key)
{
    // Only ASCII letters are lowered, so "Uid", "UID" and "uid" all match the lower-case key.
    std::string lower;
    for (char c : connection)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const std::string k = key;
    // An occurrence counts only at the start of the string or after ';' or a space, and only when
    // '=' follows after any spaces. So "uid = x" matches, while "xuid=1" and "uidfoo=1" do not.
    for (std::size_t at = lower.find(k); at != std::string::npos; at = lower.find(k, at + 1)) {
        std::size_t end = at + k.size();
        while (end < lower.size() && lower[end] == ' ')
            ++end;
        if ((at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ') && end < lower.size() && lower[end] == '=')
            return true;
    }
    return false;
}

}  // namespace

// The connection string for parameter 3 and the user and password: a data
// source name is wrapped; a whole string keeps its own user and password.
std::string OdbcConnectionString(const Params& params)
{
    // A parameter 3 without '=' is taken as a data source name; one with '=' is used whole.
    // Example: database "Sales", user "bob" and password "p;w" give "DSN=Sales;UID=bob;PWD={p;w}".
    std::string out = params.database.find('=') == std::string::npos ? "DSN=" + Braced(params.database) : params.database;
    // A UID or PWD already in the string takes precedence, and the separate parameter is dropped.
    // A ';' is added only when the string does not already end in one.
    if (!params.user.empty() && !HasKey(out, "uid")) {
        if (!out.empty() && out.back() != ';')
            out += ';';
        out += "UID=" + Braced(params.user);
    }
    if (!params.password.empty() && !HasKey(out, "pwd")) {
        if (!out.empty() && out.back() != ';')
            out += ';';
        out += "PWD=" + Braced(params.password);
    }
    return out;
}

namespace {

// Keeps one ODBC environment and connection across calls. Connect learns the table's columns. Each
// Export allocates a statement, reads it under a watchdog and frees it, and after any failure
// closes the connection so the next call reopens it.
class OdbcSource : public Source {
public:
    ~OdbcSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        // Dropping any earlier connection lets Connect run again on the same object. params_ is
        // stored before Open because Open builds the connection string from it.
        Close();
        params_ = params;
        if (!Open(error))
            return ConnectResult::ConnectionError;
        // rule_ is set only by Open, so this must come after it. A table name that BuildSelect
        // rejects fails the call without a query being sent.
        const std::optional<std::string> probe = BuildSelect({}, params.table, rule_);
        if (!probe) {
            error = "tabela invalida";
            Close();
            return ConnectResult::QueryError;
        }
        SQLHSTMT stmt = Statement();
        // WHERE 1=0 returns no row, yet the statement still describes its result columns.
        std::u16string sql = Utf16(*probe + " WHERE 1=0");
        SQLSMALLINT count = 0;
        if (!stmt || !SQL_SUCCEEDED(SQLExecDirectW(stmt, W(sql), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) {
            // Without a statement handle there are no statement diagnostics, so a fixed message is
            // reported.
            error = stmt ? Diagnostics(SQL_HANDLE_STMT, stmt) : "sem memoria";
            if (stmt)
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            Close();
            return ConnectResult::QueryError;
        }
        columns_.clear();
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLWCHAR name[512];
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i), name, 512, &length, &type, &size, &digits, &nullable);
            std::string utf8;
            // Names longer than the 512-unit buffer are cut to 511 units, as in Diagnostics.
            AppendUtf8(utf8, reinterpret_cast<const char16_t*>(name), std::min<std::size_t>(static_cast<std::size_t>(length), 511));
            // Read later matches requested names against these entries by exact string equality to
            // decide how each column is fetched.
            columns_.push_back({utf8, IsNumericType(type)});
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // Export builds its queries from table_ and rule_, so both come from a successful Connect.
        table_ = params.table;
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        // A failed export leaves dbc_ null through Close, so the connection is rebuilt here from
        // the stored params_.
        if (!dbc_ && !Open(error))
            return false;
        const std::optional<std::string> select = BuildSelect(names, table_, rule_);
        if (!select) {
            error = "coluna invalida";
            return false;
        }
        SQLHSTMT stmt = Statement();
        if (!stmt) {
            // Statement() returns null only when allocation fails, and that error is recorded on
            // the connection handle.
            error = Diagnostics(SQL_HANDLE_DBC, dbc_);
            Close();
            return false;
        }
        bool ok;
        {
            // The callback calls SQLCancel on stmt from another thread, so stmt must stay
            // allocated until the watchdog is destroyed at the end of this block.
            Watchdog watchdog(cancel_, [stmt] { SQLCancel(stmt); });
            ok = Read(stmt, *select, names, sink, watchdog, error);
            // When the watchdog fired, its cause replaces the driver's diagnostics, and TimedOut
            // tells a silence from a shutdown.
            if (!ok && watchdog.Fired())
                error = watchdog.TimedOut() ? SilenceText("leitura") : "exportacao interrompida";
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (!ok)
            Close();  // the next export connects afresh
        return ok;
    }

private:
    // Executes the SELECT and passes rows to sink one at a time. Returns true at the end of data.
    // Returns false with error set when the driver fails or sink returns false.
    bool Read(SQLHSTMT stmt, const std::string& select, const std::vector<std::string>& names, const RowSink& sink,
              Watchdog& watchdog, std::string& error)
    {
        std::u16string sql = Utf16(select);
        if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, W(sql), SQL_NTS))) {
            error = Diagnostics(SQL_HANDLE_STMT, stmt);
            return false;
        }
        // numeric[i] is true when a column learned by Connect has exactly the name names[i] and a
        // numeric type. A name found nowhere is read as UTF-16 text.
        std::vector<bool> numeric(names.size(), false);
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (const Column& c : columns_)
                numeric[i] = numeric[i] || (c.name == names[i] && c.numeric);
        }
        // row, texts and wide are reused for every row. row holds views into texts, so each row's
        // values last only until the next fetch overwrites them.
        Row row(names.size());
        std::vector<std::string> texts(names.size());
        std::vector<char16_t> wide(2048);
        for (;;) {
            const SQLRETURN fetched = SQLFetch(stmt);
            if (fetched == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(fetched)) {
                error = Diagnostics(SQL_HANDLE_STMT, stmt);
                return false;
            }
            // Each fetched row is reported to the watchdog.
            watchdog.Progress();
            for (std::size_t i = 0; i < names.size(); ++i) {
                bool null = false;
                // ODBC by default allows SQLGetData only in ascending column order, which this
                // loop follows.
                if (!GetText(stmt, static_cast<SQLUSMALLINT>(i + 1), numeric[i], texts[i], wide, null)) {
                    error = Diagnostics(SQL_HANDLE_STMT, stmt);
                    return false;
                }
                // A SQL NULL becomes an empty optional, while an empty string stays a present,
                // empty view.
                row[i] = null ? std::nullopt : std::optional<std::string_view>(texts[i]);
            }
            if (!sink(row)) {
                error = "exportacao interrompida";
                return false;
            }
        }
    }

    // One column of the current row, read in pieces however long it is.
    static bool GetText(SQLHSTMT stmt, SQLUSMALLINT column, bool numeric, std::string& text, std::vector<char16_t>& wide,
                        bool& null)
    {
        // text is cleared once and every piece is appended to it. SQL_NO_DATA on a later call
        // means the previous piece was the last.
        text.clear();
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN r;
            std::size_t got;
            if (numeric) {
                // Numbers are ASCII in every driver: read as they are.
                char buffer[128];
                r = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (r == SQL_NO_DATA)
                    return true;
                if (!SQL_SUCCEEDED(r))
                    return false;
                if (indicator == SQL_NULL_DATA) {
                    null = true;
                    return true;
                }
                // When the value did not fit, or its length is unknown, the buffer holds 127 bytes
                // plus a zero. A 300-digit number therefore arrives as 127, 127 and then the last
                // 46.
                got = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer)
                          ? sizeof buffer - 1
                          : static_cast<std::size_t>(indicator);
                text.append(buffer, got);
            } else {
                // SQLGetData takes the buffer length in bytes: 2048 units are 4096 bytes.
                const SQLLEN bytes = static_cast<SQLLEN>(wide.size() * sizeof(char16_t));
                r = SQLGetData(stmt, column, SQL_C_WCHAR, wide.data(), bytes, &indicator);
                if (r == SQL_NO_DATA)
                    return true;
                if (!SQL_SUCCEEDED(r))
                    return false;
                if (indicator == SQL_NULL_DATA) {
                    null = true;
                    return true;
                }
                const std::size_t room = wide.size() - 1;  // less the terminating zero
                // indicator counts the bytes of the whole remaining value. When more than 2047
                // units remain, only those that fit are taken, and the loop asks again.
                got = indicator == SQL_NO_TOTAL || indicator / static_cast<SQLLEN>(sizeof(char16_t)) > static_cast<SQLLEN>(room)
                          ? room
                          : static_cast<std::size_t>(indicator) / sizeof(char16_t);
                AppendUtf8(text, wide.data(), got);
            }
            if (r == SQL_SUCCESS)
                return true;  // the whole value; with info, more pieces follow
        }
    }

    // Each statement gets a query time-out of WaitLimitSeconds. The attribute's result is not
    // checked, so a driver that refuses it still yields a statement.
    SQLHSTMT Statement()
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt)))
            return SQL_NULL_HSTMT;
        const SQLULEN seconds = static_cast<SQLULEN>(WaitLimitSeconds());
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
        return stmt;
    }

    // Creates the environment, then the connection, then the session, freeing what was already
    // made on any failure. On success dbc_ is connected and rule_ holds the driver's quote.
    bool Open(std::string& error)
    {
        Close();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            error = "ODBC indisponivel";
            env_ = SQL_NULL_HENV;
            return false;
        }
        // ODBC requires the version attribute on the environment before any connection handle is
        // allocated from it.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
            error = Diagnostics(SQL_HANDLE_ENV, env_);
            // dbc_ is reset so that Close frees only the environment.
            dbc_ = SQL_NULL_HDBC;
            Close();
            return false;
        }
        const SQLULEN seconds = static_cast<SQLULEN>(WaitLimitSeconds());
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
        SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
        std::u16string connection = Utf16(OdbcConnectionString(params_));
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        // With SQL_DRIVER_NOPROMPT the driver fails rather than asking for missing parts. The
        // completed string written to out is not used.
        const SQLRETURN r = SQLDriverConnectW(dbc_, nullptr, W(connection), SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
        // The string holds the password: it is not kept.
        std::fill(connection.begin(), connection.end(), u'\0');
        if (!SQL_SUCCEEDED(r)) {
            error = Diagnostics(SQL_HANDLE_DBC, dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
            dbc_ = SQL_NULL_HDBC;
            Close();
            return false;
        }
        // connected_ tells Close that SQLDisconnect must come before freeing dbc_.
        connected_ = true;
        SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        // The driver's quote character; a blank means it quotes nothing.
        char quote[8] = "";
        SQLSMALLINT quoteLength = 0;
        // Only a single non-blank character is kept. A blank, a longer answer or a failed call
        // leaves '\0' in rule_.quote for BuildSelect.
        if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)) && quoteLength == 1 &&
            quote[0] != ' ')
            rule_.quote = quote[0];
        else
            rule_.quote = '\0';
        return true;
    }

    // Can be called any number of times, because each handle is freed only when set and is reset
    // afterwards. The destructor, Connect and Open all rely on this.
    void Close()
    {
        if (dbc_) {
            if (connected_)
                SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        dbc_ = SQL_NULL_HDBC;
        env_ = SQL_NULL_HENV;
        connected_ = false;
    }

    // Kept, password included, so that Export can reopen the connection after Close.
    Params params_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    QuoteRule rule_;
    std::string table_;
    // Filled by Connect; read by columns() and by Read to choose how each column is fetched.
    std::vector<Column> columns_;
};

}  // namespace

// The class sits in an unnamed namespace, so code outside this file reaches it only through this
// factory.
std::unique_ptr<Source> MakeOdbcSource()
{
    return std::make_unique<OdbcSource>();
}

}  // namespace sqa
