// MySQL / MariaDB and SQLite through Qt SQL's drivers. Queries are
// forward-only (a scrollable one caches the whole table) and numbers come
// as exact text (the default precision turns 791.90 into 791.9). The
// drivers need a QCoreApplication in the process, which the program has.
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

#include "Source.h"

namespace sqa {
namespace {

// Quotes a name as an identifier by the database's own rules: the quote
// character doubled inside. (The drivers' escapeIdentifier returns a name
// that already starts and ends with a quote unchanged, which would let such
// a name change the statement.) Empty for a name that holds a NUL.
QString QuoteIdentifier(SourceType type, const std::string& name)
{
    // A NUL gives the empty result, which QuoteTable and Export treat as a refused name.
    if (name.find('\0') != std::string::npos)
        return {};
    const QChar quote = type == SourceType::MySQL ? QLatin1Char('`') : QLatin1Char('"');
    QString body = QString::fromStdString(name);
    // For MySQL the name a`b becomes `a``b`; for SQLite the name a"b becomes "a""b".
    body.replace(quote, QString(2, quote));
    return quote + body + quote;
}

// Sets a column's numeric flag from the type the driver reports. Only these integer and floating
// type ids count, and any other id, such as text or dates, gives false.
bool IsNumericType(const QMetaType& type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Connect registers a uniquely named Qt connection, opens it and reads the column list. Export
// streams rows through that same named connection, and Close unregisters it. Export needs a
// successful Connect first, and a non-empty name_ marks a registered connection.
class QtSource : public Source {
public:
    explicit QtSource(SourceType type) : type_(type) {}
    ~QtSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        // Any earlier connection is removed first, so a second Connect leaves only the new one
        // registered.
        Close();
        // Qt keeps connections in a process-wide registry by name. A fresh UUID for each Connect
        // lets the caller's source and the repeating thread's source exist side by side.
        name_ = QStringLiteral("sq_access-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString driver = type_ == SourceType::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QMYSQL");
        {
            // addDatabase registers the connection under name_. An invalid handle means the driver
            // could not be loaded.
            QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
            if (!db.isValid()) {
                error = "driver " + driver.toStdString() + " indisponivel";
                Close();
                return ConnectResult::ConnectionError;
            }
            const QString database = QString::fromStdString(params.database);
            if (type_ == SourceType::SQLite) {
                // Opening a missing file would create an empty database.
                if (!QFileInfo(database).isFile()) {
                    error = "arquivo de banco inexistente";
                    Close();
                    return ConnectResult::ConnectionError;
                }
                // The file is opened read-only, so reading it never writes to it.
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                db.setDatabaseName(database);
            } else {
                // An empty address falls back to the loopback host.
                db.setHostName(QString::fromStdString(params.address.empty() ? "127.0.0.1" : params.address));
                // A port text that is not a number converts to 0. An empty one leaves the driver's
                // default.
                if (!params.port.empty())
                    db.setPort(QString::fromStdString(params.port).toInt());
                db.setDatabaseName(database);
                db.setUserName(QString::fromStdString(params.user));
                db.setPassword(QString::fromStdString(params.password));
                // A silent server fails the wait instead of holding the caller.
                db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=10;"
                                                    "MYSQL_OPT_WRITE_TIMEOUT=10"));
            }
            if (!db.open()) {
                error = db.lastError().text().toStdString();
                Close();
                return ConnectResult::ConnectionError;
            }
            // The table is quoted once here and reused by Export. It is empty for an empty table
            // name or a part holding a NUL, and the check below turns that into a QueryError.
            table_ = QuoteTable(type_, params.table);
            QSqlQuery query(db);
            query.setForwardOnly(true);
            // LIMIT 0 returns no rows but still yields the record. That gives the column names and
            // types and shows the table can be read.
            if (table_.isEmpty() || !query.exec(QStringLiteral("SELECT * FROM ") + table_ + QStringLiteral(" LIMIT 0"))) {
                error = query.lastError().text().toStdString();
                Close();
                return ConnectResult::QueryError;
            }
            const QSqlRecord record = query.record();
            columns_.clear();
            for (int i = 0; i < record.count(); ++i)
                columns_.push_back({record.fieldName(i).toStdString(), IsNumericType(record.field(i).metaType())});
            // For SQLite the driver's names and types may then be replaced by SQLite's own.
            if (type_ == SourceType::SQLite)
                ApplySqliteAffinity(db, params.table);
        }
        return ConnectResult::Connected;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        // false means the connection is looked up without being reopened, so a closed or removed
        // one is reported as lost.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (!db.isOpen()) {
            error = "conexao perdida";
            return false;
        }
        QString select = QStringLiteral("SELECT ");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i)
                select += QStringLiteral(", ");
            const QString quoted = QuoteIdentifier(type_, names[i]);
            // Any refused name fails the whole export before SQL is sent. Names are not checked
            // against columns_ here.
            if (quoted.isEmpty()) {
                error = "coluna invalida";
                return false;
            }
            select += quoted;
        }
        select += QStringLiteral(" FROM ") + table_;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!query.exec(select)) {
            error = query.lastError().text().toStdString();
            return false;
        }
        // One Row and one text buffer are reused for every row. Each view points into texts[i], so
        // it is good only until the next row overwrites it.
        Row row(names.size());
        std::vector<std::string> texts(names.size());
        while (query.next()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const QVariant v = query.value(static_cast<int>(i));
                if (v.isNull()) {
                    row[i] = std::nullopt;
                } else {
                    texts[i] = v.toString().toStdString();
                    row[i] = std::string_view(texts[i]);
                }
            }
            // A sink returning false stops the export with an error.
            if (!sink(row)) {
                error = "exportacao interrompida";
                return false;
            }
        }
        // next() returns false both at the end of the rows and on a fetch error. This check tells
        // a broken read from a complete one.
        if (query.lastError().isValid()) {
            error = query.lastError().text().toStdString();
            return false;
        }
        return true;
    }

private:
    void Close()
    {
        // Nothing is registered when the source was never connected or is already closed.
        if (name_.isEmpty())
            return;
        {
            // The handle is scoped so that it is released before removeDatabase.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name_);
        // Clearing the name makes a second Close, such as the destructor's, do nothing.
        name_.clear();
    }

    // The columns as SQLite itself tells them: the driver drops double quotes
    // from column names, and its types do not follow SQLite's affinity rules
    // (a DECIMAL column comes back as text). A declared type with "INT", or
    // with none of the text ones, holds numbers.
    void ApplySqliteAffinity(const QSqlDatabase& db, const std::string& table)
    {
        const std::vector<std::string> parts = SplitTableName(table);
        if (parts.empty())
            return;
        const QString pragma = parts.size() == 2
                                   ? QStringLiteral("PRAGMA ") + QuoteIdentifier(type_, parts[0]) +
                                         QStringLiteral(".table_info(") + QuoteIdentifier(type_, parts[1]) + QLatin1Char(')')
                                   : QStringLiteral("PRAGMA table_info(") + QuoteIdentifier(type_, parts[0]) + QLatin1Char(')');
        QSqlQuery info(db);
        info.setForwardOnly(true);
        if (!info.exec(pragma))
            return;
        std::vector<Column> columns;
        while (info.next()) {
            // table_info gives one row per column. Field 1 is the name and field 2 the declared
            // type.
            const std::string name = info.value(1).toString().toStdString();
            const QString declared = info.value(2).toString().toUpper();
            // INTEGER holds INT, so it is numeric. VARCHAR(20) holds CHAR and no INT, so it is
            // text. DECIMAL(10,2) matches no text word, so it is numeric. An empty type counts as
            // text.
            const bool text = declared.contains(QLatin1String("CHAR")) || declared.contains(QLatin1String("CLOB")) ||
                              declared.contains(QLatin1String("TEXT")) || declared.contains(QLatin1String("BLOB")) ||
                              declared.isEmpty();
            columns.push_back({name, declared.contains(QLatin1String("INT")) || !text});
        }
        // The list is replaced only when the counts agree. Otherwise the LIMIT 0 columns stay.
        if (columns.size() == columns_.size())
            columns_ = std::move(columns);
    }

    // Each part from SplitTableName is quoted and the parts are joined by dots. One refused part
    // empties the whole result.
    static QString QuoteTable(SourceType type, const std::string& table)
    {
        QString out;
        for (const std::string& part : SplitTableName(table)) {
            const QString quoted = QuoteIdentifier(type, part);
            if (quoted.isEmpty())
                return {};
            if (!out.isEmpty())
                out += QLatin1Char('.');
            out += quoted;
        }
        return out;
    }

    SourceType type_;
    // The Qt connection name, empty when no connection is registered.
    QString name_;
    QString table_;
    std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Source> MakeQtSource(SourceType type)
{
    return std::make_unique<QtSource>(type);
}

}  // namespace sqa
