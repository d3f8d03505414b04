// PostgreSQL through libpq. The export streams COPY (SELECT ...) TO STDOUT:
// rows arrive one at a time and the table is never held in memory.
#include <cctype>
#include <cstring>
#include <libpq-fe.h>

#include "Source.h"

namespace sqa {
namespace {

// Types whose text is an exact decimal number.
bool IsNumericType(Oid type)
{
    switch (type) {
    case 20:    // int8
    case 21:    // int2
    case 23:    // int4
    case 700:   // float4
    case 701:   // float8
    case 1700:  // numeric
        return true;
    default:
        return false;
    }
}

// One field of COPY's text format: backslash escapes, \N for NULL. Most
// fields have no escape and are used where they lie; the others are
// decoded into scratch.
std::optional<std::string_view> Unescape(const char* p, std::size_t n, std::string& scratch)
{
    if (n == 2 && p[0] == '\\' && p[1] == 'N')
        return std::nullopt;
    if (!std::memchr(p, '\\', n))
        return std::string_view(p, n);
    std::string& out = scratch;
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != '\\' || i + 1 == n) {
            out += p[i];
            continue;
        }
        const char c = p[++i];
        switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            int value = 0, digits = 0;
            while (digits < 2 && i + 1 < n && std::isxdigit(static_cast<unsigned char>(p[i + 1]))) {
                const char h = p[++i];
                value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            out += static_cast<char>(value);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0', digits = 1;
                while (digits < 3 && i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '7') {
                    value = value * 8 + (p[++i] - '0');
                    ++digits;
                }
                out += static_cast<char>(value);
            } else {
                out += c;
            }
        }
    }
    return std::string_view(out);
}

class PgSource : public Source {
public:
    ~PgSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        Close();
        const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "application_name",
                              nullptr};
        const char* values[] = {params.address.empty() ? nullptr : params.address.c_str(),
                                params.port.empty() ? nullptr : params.port.c_str(),
                                params.database.empty() ? nullptr : params.database.c_str(),
                                params.user.empty() ? nullptr : params.user.c_str(),
                                params.password.empty() ? nullptr : params.password.c_str(),
                                "10",
                                "DURorido",
                                nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error = conn_ ? PQerrorMessage(conn_) : "sem memoria";
            Close();
            return ConnectResult::ConnectionError;
        }
        table_ = QuoteTable(params.table);
        if (table_.empty()) {
            error = "tabela invalida";
            Close();
            return ConnectResult::QueryError;
        }
        PGresult* r = PQexec(conn_, ("SELECT * FROM " + table_ + " LIMIT 0").c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            error = PQresultErrorMessage(r);
            PQclear(r);
            Close();
            return ConnectResult::QueryError;
        }
        columns_.clear();
        for (int i = 0; i < PQnfields(r); ++i)
            columns_.push_back({PQfname(r, i), IsNumericType(PQftype(r, i))});
        PQclear(r);
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error = "conexao perdida";
            return false;
        }
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string quoted = Quote(names[i]);
            if (quoted.empty()) {
                error = "coluna invalida";
                return false;
            }
            select += (i ? ", " : "") + quoted;
        }
        select += " FROM " + table_;
        PGresult* r = PQexec(conn_, ("COPY (" + select + ") TO STDOUT").c_str());
        if (PQresultStatus(r) != PGRES_COPY_OUT) {
            error = PQresultErrorMessage(r);
            PQclear(r);
            return false;
        }
        PQclear(r);

        bool ok = true;
        bool abandoned = false;
        Row row(names.size());
        std::vector<std::string> scratch(names.size());
        for (;;) {
            char* line = nullptr;
            const int n = PQgetCopyData(conn_, &line, 0);
            if (n == -1)
                break;  // COPY done
            if (n < 0) {
                error = PQerrorMessage(conn_);
                ok = false;
                break;
            }
            if (!abandoned) {
                std::size_t length = static_cast<std::size_t>(n);
                if (length > 0 && line[length - 1] == '\n')
                    --length;
                std::size_t field = 0, start = 0;
                for (std::size_t k = 0; k <= length && field < row.size(); ++k) {
                    if (k == length || line[k] == '\t') {
                        row[field] = Unescape(line + start, k - start, scratch[field]);
                        ++field;
                        start = k + 1;
                    }
                }
                for (; field < row.size(); ++field)
                    row[field] = std::nullopt;
                if (!sink(row)) {
                    // Drain the rest of COPY so that the connection stays usable.
                    abandoned = true;
                    error = "exportacao interrompida";
                    ok = false;
                }
            }
            PQfreemem(line);
        }
        PGresult* end = PQgetResult(conn_);
        if (PQresultStatus(end) != PGRES_COMMAND_OK && ok) {
            error = PQresultErrorMessage(end);
            ok = false;
        }
        PQclear(end);
        while (PGresult* extra = PQgetResult(conn_))
            PQclear(extra);
        return ok;
    }

private:
    void Close()
    {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    // A name quoted as an identifier, so that no name can change what the
    // SQL does; empty when libpq refuses it.
    std::string Quote(const std::string& name) const
    {
        char* quoted = PQescapeIdentifier(conn_, name.c_str(), name.size());
        if (!quoted)
            return {};
        std::string out(quoted);
        PQfreemem(quoted);
        return out;
    }

    std::string QuoteTable(const std::string& table) const
    {
        std::string out;
        for (const std::string& part : SplitTableName(table)) {
            const std::string q = Quote(part);
            if (q.empty())
                return {};
            out += (out.empty() ? "" : ".") + q;
        }
        return out;
    }

    PGconn* conn_ = nullptr;
    std::string table_;
    std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Source> MakePgSource()
{
    return std::make_unique<PgSource>();
}

}  // namespace sqa
