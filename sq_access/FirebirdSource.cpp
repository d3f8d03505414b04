// Firebird through its own client (the object API of libfbclient). The
// connection asks for UTF-8, so the server converts each column's character
// set (WIN1252 and ISO8859_1 databases are common); scaled integers
// (NUMERIC/DECIMAL prices) become exact decimal text here. Rows come from
// an open cursor one at a time, inside a read-only snapshot transaction. A
// watchdog cancels the statement when the server stays silent past the
// wait limit or the library shuts down.
#include <charconv>
#include <cstring>
#include <firebird/Interface.h>

#include "Select.h"
#include "Source.h"
#include "Watchdog.h"

namespace sqa {
namespace {

using namespace Firebird;

// Identifiers in the generated statements are quoted with double quotes, as Firebird's dialect 3
// expects.
const QuoteRule kDoubleQuote{'"'};

// The master interface is fetched once, on first use; the static's initialisation is thread-safe,
// and every other object in the file is reached through it.
IMaster* Master()
{
    static IMaster* master = fb_get_master_interface();
    return master;
}

std::string StatusText(IStatus* status)
{
    char text[512];
    // The formatted message is cut to fit the 512-byte buffer.
    Master()->getUtilInterface()->formatStatus(text, sizeof text, status);
    return ClientMessage(text);
}

// The type passed in has its low bit already cleared, because Firebird sets that bit on columns
// that may be NULL. SQL_SHORT, SQL_LONG and SQL_INT64 also carry NUMERIC and DECIMAL columns with
// a scale.
bool IsNumericType(unsigned type)
{
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return true;
    default:
        return false;
    }
}

// A scaled integer as exact decimal text: 12345 with scale -2 is "123.45".
void ScaledText(long long value, int scale, std::string& out)
{
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative long long does not
    // overflow when negated.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    out = std::to_string(magnitude);
    if (scale < 0) {
        const std::size_t places = static_cast<std::size_t>(-scale);
        // Zeros are padded in front until a digit stands before the point. For 5 with scale -2:
        // "5" has 1 digit, fewer than 2 places, so 2 zeros give "005", then the point goes in at
        // 1, giving "0.05".
        if (out.size() <= places)
            out.insert(0, places - out.size() + 1, '0');
        out.insert(out.size() - places, 1, '.');
    } else if (scale > 0) {
        // A positive scale multiplies by a power of ten: 7 with scale 2 becomes "700".
        out.append(static_cast<std::size_t>(scale), '0');
    }
    if (negative)
        out.insert(0, 1, '-');
}

template <typename T>
void ShortestText(T value, std::string& out)
{
    char text[64];
    // With no format given, to_chars writes the shortest text that reads back as the same float or
    // double, and 64 characters hold any such result.
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.assign(text, r.ptr);
}

template <typename T>
T Load(const unsigned char* p)
{
    // The value is copied out with memcpy because offsets in the message buffer need not suit T's
    // alignment.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One output column's place in the fetched message, copied from the metadata once per export: type
// (nullable bit cleared), scale, blob subtype, byte length, and the offsets of the value and of
// its null indicator.
struct Field {
    unsigned type = 0;
    int scale = 0;
    int subType = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

class FirebirdSource : public Source {
public:
    ~FirebirdSource() override { Close(); }

    ConnectResult Connect(const Params& params, std::string& error) override
    {
        // Any earlier attachment and transaction are dropped first, so Connect can be called again
        // with new parameters.
        Close();
        params_ = params;
        if (!Open(error))
            return ConnectResult::ConnectionError;
        // Firebird keeps unquoted names in capitals: a table typed as
        // "produtos" is PRODUTOS unless a quoted lower-case one exists.
        std::string upper = params.table;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // A transaction is needed only to prepare the probe statements, and End rolls it back at
        // the end of Connect.
        CheckStatusWrapper txStatus(Master()->getStatus());
        transaction_ = Begin(txStatus, error);
        txStatus.dispose();
        if (!transaction_) {
            Close();
            return ConnectResult::ConnectionError;
        }
        // The name is tried as typed first, so a quoted lower-case table wins. If that fails the
        // capitals are tried, and when both fail the error kept is the one for the capitals.
        for (const std::string& table : {params.table, upper}) {
            const std::optional<std::string> probe = BuildSelect({}, table, kDoubleQuote);
            if (!probe) {
                error = "tabela invalida";
                Close();
                return ConnectResult::QueryError;
            }
            CheckStatusWrapper status(Master()->getStatus());
            IStatement* statement = attachment_->prepare(&status, transaction_, 0, probe->c_str(), SQL_DIALECT_V6,
                                                         IStatement::PREPARE_PREFETCH_METADATA);
            if (status.getState() & IStatus::STATE_ERRORS) {
                error = StatusText(&status);
                status.dispose();
                if (table == upper)
                    break;
                continue;
            }
            columns_.clear();
            IMessageMetadata* meta = statement->getOutputMetadata(&status);
            // Without metadata the column list stays empty.
            const unsigned count = meta ? meta->getCount(&status) : 0;
            for (unsigned i = 0; i < count; ++i) {
                const char* alias = meta->getAlias(&status, i);
                // Columns are named by their alias, which is the column name unless the select
                // renamed it.
                columns_.push_back({alias ? alias : "", IsNumericType(meta->getType(&status, i) & ~1u)});
            }
            if (meta)
                meta->release();
            // In the Firebird object API, free releases the statement when it succeeds. Only on
            // failure is the reference still held, and release drops it.
            statement->free(&status);
            if (status.getState() & IStatus::STATE_ERRORS)
                statement->release();
            status.dispose();
            End();
            // The name that prepared is the one Export selects from, so later exports do not
            // repeat the trial.
            table_ = table;
            return ConnectResult::Connected;
        }
        Close();
        return ConnectResult::QueryError;
    }

    const std::vector<Column>& columns() const override { return columns_; }

    bool Export(const std::vector<std::string>& names, const RowSink& sink, std::string& error) override
    {
        // Connect leaves the attachment open, but a failed export closes it, so the next export
        // attaches again here.
        if (!attachment_ && !Open(error))
            return false;
        const std::optional<std::string> select = BuildSelect(names, table_, kDoubleQuote);
        if (!select) {
            error = "coluna invalida";
            return false;
        }
        IAttachment* attachment = attachment_;
        // The pointer is copied so the callback does not reach into this object. fb_cancel_raise
        // makes the call now blocked on this attachment fail with an error, which ends Read.
        Watchdog watchdog(cancel_, [attachment] {
            CheckStatusWrapper status(Master()->getStatus());
            attachment->cancelOperation(&status, fb_cancel_raise);
            status.dispose();
        });
        CheckStatusWrapper status(Master()->getStatus());
        // Each export reads one snapshot of the table, taken now.
        transaction_ = Begin(status, error);
        // When Begin refuses, transaction_ is null and Read is skipped; error already holds the
        // server's reason.
        bool ok = transaction_ && Read(*select, names.size(), sink, watchdog, status, error);
        status.dispose();
        End();
        if (!ok) {
            // A fired watchdog explains the failure better than the cancel error the server
            // reports.
            if (watchdog.Fired())
                error = watchdog.TimedOut() ? SilenceText("leitura") : "exportacao interrompida";
            Close();  // the next export starts afresh
        }
        return ok;
    }

private:
    bool Read(const std::string& sql, std::size_t columns, const RowSink& sink, Watchdog& watchdog,
              CheckStatusWrapper& status, std::string& error)
    {
        // The status text is copied into error only when the status holds errors. The returned
        // flag lets each step below test and report in one call.
        auto failed = [&] {
            if (!(status.getState() & IStatus::STATE_ERRORS))
                return false;
            error = StatusText(&status);
            return true;
        };
        IResultSet* cursor = nullptr;
        IMessageMetadata* meta = nullptr;
        bool ok = false;
        IStatement* statement =
            attachment_->prepare(&status, transaction_, 0, sql.c_str(), SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        if (!failed()) {
            meta = statement->getOutputMetadata(&status);
            if (!failed())
                cursor = statement->openCursor(&status, transaction_, nullptr, nullptr, meta, 0);
        }
        if (cursor && !failed()) {
            // Only the first names.size() columns are converted, even if the statement returned
            // more.
            std::vector<Field> fields(std::min<std::size_t>(meta->getCount(&status), columns));
            for (unsigned i = 0; i < fields.size(); ++i) {
                fields[i] = {meta->getType(&status, i) & ~1u, meta->getScale(&status, i), meta->getSubType(&status, i),
                             meta->getLength(&status, i), meta->getOffset(&status, i), meta->getNullOffset(&status, i)};
            }
            // One message buffer is reused for every row, and the offsets in fields point into it.
            std::vector<unsigned char> buffer(meta->getMessageLength(&status));
            // Converted numbers, dates and blobs are written into per-column strings. The row's
            // views point into these strings or into buffer, so they hold only until the next
            // fetch, and the sink must copy anything it keeps.
            std::vector<std::string> texts(fields.size());
            Row row(columns);
            ok = true;
            int fetched;
            // fetchNext returns RESULT_OK for each row and RESULT_NO_DATA at the end. An error
            // also ends the loop, and failed() below tells the two apart.
            while ((fetched = cursor->fetchNext(&status, buffer.data())) == IStatus::RESULT_OK) {
                // Each row tells the watchdog the server is still answering, so a long table is
                // not mistaken for silence.
                watchdog.Progress();
                for (std::size_t i = 0; i < fields.size(); ++i)
                    row[i] = Value(fields[i], buffer.data(), texts[i], status);
                if (!sink(row)) {
                    error = "exportacao interrompida";
                    ok = false;
                    break;
                }
            }
            if (ok && failed())
                ok = false;
            if (ok) {
                cursor->close(&status);
                // A cursor that closed is already released, so it is set to null. On failure it
                // stays set, for the release below, and ok turns false.
                cursor = failed() ? cursor : nullptr;
                ok = cursor == nullptr;
            }
        } else {
            failed();
        }
        if (cursor)
            cursor->release();
        if (meta)
            meta->release();
        if (statement)
            statement->release();
        return ok;
    }

    // A column's value as text: exact for numbers, UTF-8 for text (the
    // server converted it), text blobs read whole.
    std::optional<std::string_view> Value(const Field& f, const unsigned char* message, std::string& text,
                                          CheckStatusWrapper& status)
    {
        // Firebird puts a 2-byte indicator beside each column; a nonzero value means the column is
        // NULL.
        if (Load<short>(message + f.nullOffset) != 0)
            return std::nullopt;
        const unsigned char* p = message + f.offset;
        switch (f.type) {
        case SQL_VARYING:
            // VARCHAR arrives as a 2-byte length followed by that many bytes.
            return std::string_view(reinterpret_cast<const char*>(p + 2), Load<unsigned short>(p));
        case SQL_TEXT: {
            // CHAR is padded with blanks up to its size.
            std::string_view s(reinterpret_cast<const char*>(p), f.length);
            while (!s.empty() && s.back() == ' ')
                s.remove_suffix(1);
            return s;
        }
        case SQL_SHORT:
            ScaledText(Load<short>(p), f.scale, text);
            return text;
        case SQL_LONG:
            ScaledText(Load<int>(p), f.scale, text);
            return text;
        case SQL_INT64:
            ScaledText(Load<long long>(p), f.scale, text);
            return text;
        case SQL_FLOAT:
            ShortestText(Load<float>(p), text);
            return text;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            ShortestText(Load<double>(p), text);
            return text;
        case SQL_BOOLEAN:
            // The views point at string literals, which outlive the row.
            return std::string_view(*p ? "true" : "false");
        case SQL_TYPE_DATE: {
            unsigned y, m, d;
            Master()->getUtilInterface()->decodeDate(Load<ISC_DATE>(p), &y, &m, &d);
            char out[16];
            std::snprintf(out, sizeof out, "%04u-%02u-%02u", y, m, d);
            text = out;
            return text;
        }
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP ts = Load<ISC_TIMESTAMP>(p);
            unsigned y, mo, d, h, mi, s, fr;
            Master()->getUtilInterface()->decodeDate(ts.timestamp_date, &y, &mo, &d);
            Master()->getUtilInterface()->decodeTime(ts.timestamp_time, &h, &mi, &s, &fr);
            char out[32];
            // The fraction of a second in fr is dropped, leaving whole seconds.
            std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
            text = out;
            return text;
        }
        case SQL_BLOB:
            // Subtype 1 is a text blob; any other subtype gives NULL.
            if (f.subType != 1)
                return std::nullopt;  // binary data is no description
            return ReadTextBlob(Load<ISC_QUAD>(p), text, status) ? std::optional<std::string_view>(text) : std::nullopt;
        default:
            return std::nullopt;
        }
    }

    bool ReadTextBlob(ISC_QUAD id, std::string& text, CheckStatusWrapper& status)
    {
        text.clear();
        // The blob is read in the export's own transaction, so it matches the snapshot of its row.
        IBlob* blob = attachment_->openBlob(&status, transaction_, &id, 0, nullptr);
        if (status.getState() & IStatus::STATE_ERRORS)
            return false;
        char segment[4096];
        unsigned got = 0;
        int r;
        // A description longer than this is no description: the rest is not read.
        while (text.size() < 65536 &&
               ((r = blob->getSegment(&status, sizeof segment, segment, &got)) == IStatus::RESULT_OK ||
                r == IStatus::RESULT_SEGMENT))
            text.append(segment, got);
        blob->close(&status);
        if (status.getState() & IStatus::STATE_ERRORS)
            blob->release();
        return true;
    }

    bool Open(std::string& error)
    {
        Close();
        CheckStatusWrapper status(Master()->getStatus());
        IXpbBuilder* dpb = Master()->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        // The DPB carries the login, the UTF8 character set that makes the server convert text,
        // and a connect timeout taken from the wait limit.
        dpb->insertString(&status, isc_dpb_user_name, params_.user.c_str());
        dpb->insertString(&status, isc_dpb_password, params_.password.c_str());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertInt(&status, isc_dpb_connect_timeout, WaitLimitSeconds());
        // host/port:database; the client's default port is 3050.
        const std::string host = params_.address.empty() ? "127.0.0.1" : params_.address;
        // For address "srv", port "3051" and database "loja.fdb" the target is
        // "srv/3051:loja.fdb". With no port it is "srv:loja.fdb".
        const std::string target = host + (params_.port.empty() ? "" : "/" + params_.port) + ":" + params_.database;
        IProvider* provider = Master()->getDispatcher();
        attachment_ = provider->attachDatabase(&status, target.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        // The dispatcher and the DPB builder are needed only to attach, so both are released
        // whether or not the attach worked.
        provider->release();
        dpb->dispose();
        if (status.getState() & IStatus::STATE_ERRORS) {
            error = StatusText(&status);
            status.dispose();
            attachment_ = nullptr;
            return false;
        }
        status.dispose();
        return true;
    }

    // A read-only snapshot transaction; null (and error) when refused.
    ITransaction* Begin(CheckStatusWrapper& status, std::string& error)
    {
        // The TPB asks for read only, concurrency (one snapshot for the whole transaction) and
        // nowait (a lock conflict fails at once instead of waiting).
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
        ITransaction* transaction = attachment_->startTransaction(&status, sizeof tpb, tpb);
        if (status.getState() & IStatus::STATE_ERRORS) {
            error = StatusText(&status);
            // init clears the errors, so the caller's status wrapper can be used again.
            status.init();
            return nullptr;
        }
        return transaction;
    }

    // Nothing was written: the transaction is rolled back.
    void End()
    {
        if (!transaction_)
            return;
        CheckStatusWrapper status(Master()->getStatus());
        transaction_->rollback(&status);
        // As with the statement, rollback releases the transaction only when it succeeds.
        if (status.getState() & IStatus::STATE_ERRORS)
            transaction_->release();
        status.dispose();
        transaction_ = nullptr;
    }

    void Close()
    {
        End();
        CheckStatusWrapper status(Master()->getStatus());
        if (attachment_) {
            attachment_->detach(&status);
            // A failed detach leaves the reference held, and release drops it.
            if (status.getState() & IStatus::STATE_ERRORS)
                attachment_->release();
        }
        attachment_ = nullptr;
        status.dispose();
    }

    Params params_;
    IAttachment* attachment_ = nullptr;
    ITransaction* transaction_ = nullptr;
    std::string table_;
    std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Source> MakeFirebirdSource()
{
    return std::make_unique<FirebirdSource>();
}

}  // namespace sqa
