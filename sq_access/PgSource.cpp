// PostgreSQL through libpq. The export streams COPY (SELECT ...) TO STDOUT:
// rows arrive one at a time and the table is never held in memory. Every
// wait on the server is bounded (g_waitLimitMs) and ends at once on the
// library's shutdown.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

#include "Select.h"
#include "Source.h"

namespace sqa {
namespace {

const QuoteRule kDoubleQuote{'"'};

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

enum class Wait { Ready, TimedOut, Cancelled, Failed };

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline()
{
    return Clock::now() + std::chrono::milliseconds(g_waitLimitMs.load());
}

// Asks the server to stop the running statement. libpq's cancel request has
// no time limit of its own (a stalled server may never answer it), so it is
// sent from a thread of its own that nobody waits for.
void CancelInBackground(PGconn* conn)
{
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    try {
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }).detach();
    } catch (...) {
        PQfreeCancel(cancel);
    }
}

class PgSource : public Source {
public:
    ~PgSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        Close();
        params_ = params;
        if (!Open(error))
            return ConnectResult::ConnectionError;
        const std::optional<std::string> probe = BuildSelect({}, params.table, kDoubleQuote);
        if (!probe) {
            error = "tabela invalida";
            Close();
            return ConnectResult::QueryError;
        }
        table_ = params.table;
        PGresult* r = Exec(*probe + " LIMIT 0", error);
        if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) {
            if (r)
                error = PQresultErrorMessage(r);
            PQclear(r);
            Close();
            return ConnectResult::QueryError;
        }
        columns_.clear();
        for (int i = 0; i < PQnfields(r); ++i)
            columns_.push_back({PQfname(r, i), IsNumericType(PQftype(r, i))});
        PQclear(r);
        DrainResults();
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        // A connection given up after a time-out is opened again.
        if ((!conn_ || PQstatus(conn_) != CONNECTION_OK) && !Open(error))
            return false;
        const std::optional<std::string> select = BuildSelect(names, table_, kDoubleQuote);
        if (!select) {
            error = "coluna invalida";
            return false;
        }
        PGresult* r = Exec("COPY (" + *select + ") TO STDOUT", error);
        if (!r || PQresultStatus(r) != PGRES_COPY_OUT) {
            if (r)
                error = PQresultErrorMessage(r);
            PQclear(r);
            DrainResults();
            return false;
        }
        PQclear(r);

        Row row(names.size());
        std::vector<std::string> scratch(names.size());
        for (;;) {
            char* line = nullptr;
            const int n = PQgetCopyData(conn_, &line, 1);
            if (n == 0) {
                // Nothing buffered: wait for the server, not for ever.
                if (!AwaitInput(error))
                    return false;
                continue;
            }
            if (n == -1)
                break;  // COPY done
            if (n < 0) {
                error = PQerrorMessage(conn_);
                GiveUp();
                return false;
            }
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
            const bool more = sink(row);
            PQfreemem(line);
            if (!more) {
                // The rest of a large table is not worth reading: stop the
                // statement and start afresh next time.
                error = "exportacao interrompida";
                GiveUp();
                return false;
            }
        }
        if (!AwaitResult(error)) {
            return false;
        }
        PGresult* end = PQgetResult(conn_);
        bool ok = PQresultStatus(end) == PGRES_COMMAND_OK;
        if (!ok)
            error = PQresultErrorMessage(end);
        PQclear(end);
        DrainResults();
        return ok;
    }

private:
    // Opens the connection without blocking beyond the wait limit: keep-alives
    // find a server that vanished, and the session reads the table from its
    // start so that the same data always gives the same file.
    bool Open(std::string& error)
    {
        Close();
        const char* keys[] = {"host", "port", "dbname", "user", "password", "application_name",
                              "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                              "options", nullptr};
        const char* values[] = {params_.address.empty() ? nullptr : params_.address.c_str(),
                                params_.port.empty() ? nullptr : params_.port.c_str(),
                                params_.database.empty() ? nullptr : params_.database.c_str(),
                                params_.user.empty() ? nullptr : params_.user.c_str(),
                                params_.password.empty() ? nullptr : params_.password.c_str(),
                                "DURorido",
                                "1",
                                "30",
                                "10",
                                "3",
                                "-c synchronize_seqscans=off",
                                nullptr};
        conn_ = PQconnectStartParams(keys, values, 0);
        if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
            error = conn_ ? PQerrorMessage(conn_) : "sem memoria";
            Close();
            return false;
        }
        const Clock::time_point deadline = Deadline();
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED) {
                error = PQerrorMessage(conn_);
                Close();
                return false;
            }
            const Wait w = WaitSocket(state == PGRES_POLLING_WRITING, deadline);
            if (w != Wait::Ready) {
                error = WaitError(w, "conexao");
                Close();
                return false;
            }
            state = PQconnectPoll(conn_);
        }
        return true;
    }

    void Close()
    {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    // Waits for the socket in short slices so that the library's shutdown is
    // seen at once.
    Wait WaitSocket(bool forWrite, Clock::time_point deadline) const
    {
        for (;;) {
            if (Cancelled())
                return Wait::Cancelled;
            const int fd = PQsocket(conn_);
            if (fd < 0)
                return Wait::Failed;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Wait::TimedOut;
            pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
            if (r > 0)
                return Wait::Ready;
            if (r < 0 && errno != EINTR)
                return Wait::Failed;
        }
    }

    static std::string WaitError(Wait w, const char* what)
    {
        switch (w) {
        case Wait::TimedOut:
            return SilenceText(what);
        case Wait::Cancelled:
            return "exportacao interrompida";
        default:
            return std::string("falha de comunicacao (") + what + ")";
        }
    }

    // Reads what the server sent once the socket is readable; false (the
    // connection given up) when it stays silent past the limit.
    bool AwaitInput(std::string& error)
    {
        const Wait w = WaitSocket(false, Deadline());
        if (w != Wait::Ready) {
            error = WaitError(w, "leitura");
            GiveUp();
            return false;
        }
        if (!PQconsumeInput(conn_)) {
            error = PQerrorMessage(conn_);
            GiveUp();
            return false;
        }
        return true;
    }

    // Until a whole result is there.
    bool AwaitResult(std::string& error)
    {
        while (PQisBusy(conn_)) {
            if (!AwaitInput(error))
                return false;
        }
        return true;
    }

    // Sends a statement and waits, within the limit, for its first result
    // (null and error when it does not come).
    PGresult* Exec(const std::string& sql, std::string& error)
    {
        if (!PQsendQuery(conn_, sql.c_str())) {
            error = PQerrorMessage(conn_);
            return nullptr;
        }
        if (!AwaitResult(error))
            return nullptr;
        return PQgetResult(conn_);
    }

    void DrainResults()
    {
        std::string ignored;
        while (conn_ && AwaitResult(ignored)) {
            PGresult* extra = PQgetResult(conn_);
            if (!extra)
                break;
            PQclear(extra);
        }
    }

    // A statement that must not be waited for: the server is asked to stop
    // it and the connection is closed (the next export opens another).
    void GiveUp()
    {
        if (conn_)
            CancelInBackground(conn_);
        Close();
    }

    Params params_;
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
