// MySQL / MariaDB through the MariaDB C connector. The export streams the
// result (mysql_use_result): rows are read from the socket one at a time
// and the table is never held in memory. Values arrive as the server's
// exact text. A watchdog shuts the socket down when the server stays silent
// past the wait limit or the library shuts down.
#include <algorithm>
#include <mutex>
#include <mysql.h>
#include <sys/socket.h>

#include "Select.h"
#include "Source.h"
#include "Watchdog.h"

namespace sqa {
namespace {

// Identifiers are quoted with backquotes, the MySQL way.
const QuoteRule kBackquote{'`'};

bool IsNumericType(enum_field_types type)
{
    switch (type) {
    // DECIMAL and NEWDECIMAL count as numeric even though the connector delivers them as exact
    // text.
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return true;
    default:
        return false;
    }
}

class MariaSource : public Source {
public:
    MariaSource()
    {
        // Once per process, before any thread connects.
        static std::once_flag once;
        // call_once makes only the first MariaSource run the library initialisation, even when
        // several threads construct one at the same time.
        std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
    }
    ~MariaSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        Close();
        params_ = params;
        if (!Open(error))
            return ConnectResult::ConnectionError;
        const std::optional<std::string> probe = BuildSelect({}, params.table, kBackquote);
        if (!probe) {
            error = "tabela invalida";
            Close();
            return ConnectResult::QueryError;
        }
        table_ = params.table;
        // LIMIT 0 returns no rows but the full column description, so the probe costs the same for
        // any table size.
        const std::string sql = *probe + " LIMIT 0";
        MYSQL_RES* result = nullptr;
        // store_result is fine here because the result has no rows; it fails (null) on an error.
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0 || !(result = mysql_store_result(conn_))) {
            error = ClientMessage(mysql_error(conn_));
            Close();
            return ConnectResult::QueryError;
        }
        columns_.clear();
        const unsigned n = mysql_num_fields(result);
        const MYSQL_FIELD* fields = mysql_fetch_fields(result);
        for (unsigned i = 0; i < n; ++i)
            columns_.push_back({std::string(fields[i].name, fields[i].name_length), IsNumericType(fields[i].type)});
        mysql_free_result(result);
        // The connection stays open for the exports.
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        // A connection given up after a failure is opened again.
        if (!conn_ && !Open(error))
            return false;
        const std::optional<std::string> select = BuildSelect(names, table_, kBackquote);
        if (!select) {
            error = "coluna invalida";
            return false;
        }
        MYSQL* conn = conn_;
        // The callback captures the connection handle rather than this object. Shutting the socket
        // down makes the connector's blocked read fail, which ends the fetch loop below.
        Watchdog watchdog(cancel_, [conn] { ::shutdown(static_cast<int>(mysql_get_socket(conn)), SHUT_RDWR); });
        MYSQL_RES* result = nullptr;
        // use_result only starts the stream: the rows stay on the socket until each fetch.
        if (mysql_real_query(conn_, select->data(), select->size()) != 0 || !(result = mysql_use_result(conn_))) {
            error = Failure(watchdog);
            Close();
            return false;
        }
        Row row(names.size());
        const unsigned fields = std::min<unsigned>(mysql_num_fields(result), static_cast<unsigned>(names.size()));
        bool ok = true;
        while (MYSQL_ROW values = mysql_fetch_row(result)) {
            watchdog.Progress();
            const unsigned long* lengths = mysql_fetch_lengths(result);
            for (unsigned i = 0; i < fields; ++i)
                row[i] = values[i] ? std::optional<std::string_view>(std::string_view(values[i], lengths[i])) : std::nullopt;
            if (!sink(row)) {
                error = "exportacao interrompida";
                ok = false;
                break;
            }
        }
        // mysql_fetch_row returns null both at the end and on error; mysql_errno is nonzero only
        // for an error.
        if (ok && mysql_errno(conn_) != 0) {
            error = Failure(watchdog);
            ok = false;
        }
        if (!ok) {
            // The rest of the result is not read: the connection goes, and
            // the next export opens another.
            ::shutdown(static_cast<int>(mysql_get_socket(conn_)), SHUT_RDWR);
            mysql_free_result(result);
            Close();
            return false;
        }
        mysql_free_result(result);
        return true;
    }

private:
    std::string Failure(const Watchdog& watchdog) const
    {
        if (watchdog.Fired())
            return watchdog.TimedOut() ? SilenceText("leitura") : "exportacao interrompida";
        return ClientMessage(mysql_error(conn_));
    }

    bool Open(std::string& error)
    {
        Close();
        conn_ = mysql_init(nullptr);
        if (!conn_) {
            error = "sem memoria";
            return false;
        }
        // The connector counts these in whole seconds.
        const unsigned seconds = static_cast<unsigned>(WaitLimitSeconds());
        // The read and write timeouts bound each socket wait. The watchdog handles longer silence
        // between rows.
        mysql_optionsv(conn_, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        mysql_optionsv(conn_, MYSQL_OPT_READ_TIMEOUT, &seconds);
        mysql_optionsv(conn_, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
        mysql_optionsv(conn_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const my_bool no = 0;
        // LOAD DATA LOCAL is turned off, so the server cannot ask this client for local files.
        mysql_optionsv(conn_, MYSQL_OPT_LOCAL_INFILE, &no);
        unsigned port = 0;
        if (!params_.port.empty()) {
            try {
                // stoul stops at the first character that is not a digit, so "3306x" gives 3306.
                // Text with no leading number throws and is reported as an invalid port. A port of
                // 0 leaves the connector's default.
                port = static_cast<unsigned>(std::stoul(params_.port));
            } catch (...) {
                error = "porta invalida";
                Close();
                return false;
            }
        }
        const std::string host = params_.address.empty() ? "127.0.0.1" : params_.address;
        if (!mysql_real_connect(conn_, host.c_str(), params_.user.c_str(), params_.password.c_str(),
                                params_.database.empty() ? nullptr : params_.database.c_str(), port, nullptr, 0)) {
            error = ClientMessage(mysql_error(conn_));
            Close();
            return false;
        }
        return true;
    }

    void Close()
    {
        // mysql_close frees the handle from mysql_init along with its connection.
        if (conn_)
            mysql_close(conn_);
        conn_ = nullptr;
    }

    Params params_;
    MYSQL* conn_ = nullptr;
    std::string table_;
    std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Source> MakeMariaSource()
{
    return std::make_unique<MariaSource>();
}

}  // namespace sqa
