// The C interface of the database access library.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "Exporter.h"
#include "Repeater.h"
#include "Source.h"
#include "Sq_access.h"

namespace {

using namespace sqa;

constexpr const char* kVersion = "1.1 (PostgreSQL, MySQL / MariaDB, SQLite, Firebird, ODBC)";
constexpr const char* kFailure = "Failure";

// True for a null pointer or for a text of only spaces and tabs.
bool Blank(const char* text)
{
    if (!text)
        return true;
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t')
            return false;
    }
    return true;
}

// Writes at most 255 bytes plus the NUL, so the buffer needs 256 bytes. A null buffer is skipped.
void CopyOut(char* buffer, const std::string& text)
{
    if (!buffer)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        buffer[i] = c < 32 ? ' ' : static_cast<char>(c);  // a status is one line
    }
    buffer[n] = '\0';
}

// Holds the state behind the C functions: the parameters, the caller's connection, the field
// mapping and the repeater. FieldNames needs Connect first, and so does SetFieldMap's check of
// names. ExportTxt needs an accepted mapping and a connection.
class Library {
public:
    ~Library() { Shutdown(); }

    void SetParam(int32_t index, const char* value)
    {
        // A null value is stored as empty, and an unknown index is ignored.
        const std::string v = value ? value : "";
        switch (index) {
        case DB_PARAM_TYPE: params_.type = v; break;
        case DB_PARAM_USER: params_.user = v; break;
        case DB_PARAM_PASSWORD: params_.password = v; break;
        case DB_PARAM_DATABASE: params_.database = v; break;
        case DB_PARAM_PORT: params_.port = v; break;
        case DB_PARAM_ADDRESS: params_.address = v; break;
        case DB_PARAM_TABLE: params_.table = v; break;
        default: break;
        }
    }

    int32_t Connect()
    {
        // A second Connect without Disconnect changes nothing, not even the repeater's parameters.
        if (source_)
            return DB_ALREADY_CONNECTED;
        const std::optional<SourceType> type = SourceTypeOf(params_.type);
        // A type text that does not name a known type fails before any source is made.
        if (!type)
            return DB_CONNECTION_ERROR;
        // The repeats use these parameters even when this connection fails:
        // a server down at start-up is reached at a later tick.
        repeater_.NewConnection(params_, *type);
        std::unique_ptr<Source> source = MakeSource(*type);
        // Shares the repeater's cancel flag, so Shutdown also abandons a wait on this connection.
        source->SetCancel(repeater_.cancel());
        std::string error;
        switch (source->Connect(params_, error)) {
        case ConnectResult::ConnectionError:
            return DB_CONNECTION_ERROR;
        case ConnectResult::QueryError:
            return DB_QUERY_ERROR;
        case ConnectResult::Connected:
            break;
        }
        // The source is kept only on success. On failure it is destroyed and source_ stays empty.
        source_ = std::move(source);
        return DB_CONNECTED;
    }

    void BindDataSet(void** dataSet) { dataSet_ = dataSet; }

    int32_t FieldNames(char names[255][256])
    {
        if (!source_ || !names)
            return -1;
        const std::vector<Column>& columns = source_->columns();
        const std::size_t n = std::min<std::size_t>(columns.size(), 255);
        for (std::size_t i = 0; i < n; ++i)
            CopyOut(names[i], columns[i].name);
        // Returns the index of the last name written: three columns give 2. No columns or no
        // connection give -1.
        return static_cast<int32_t>(n) - 1;
    }

    void Disconnect()
    {
        // The repeats belong to the connection: they stop with it.
        repeater_.Disconnected();
        source_.reset();
    }

    void SetFieldMap(bool fourLines, char status[256], const char* barcode, const char* description,
                     const char* price, const char* line3, const char* line4)
    {
        Mapping m;
        m.fourLines = fourLines;
        m.barcode = barcode ? barcode : "";
        m.description = description ? description : "";
        m.price = price ? price : "";
        m.line3 = line3 ? line3 : "";
        m.line4 = line4 ? line4 : "";
        // Three fields are required, five with fourLines, and each must be non-blank.
        bool ok = !Blank(barcode) && !Blank(description) && !Blank(price) &&
                  (!fourLines || (!Blank(line3) && !Blank(line4)));
        // Names are checked against the columns only when connected. Without a connection, a
        // non-blank mapping is accepted.
        if (ok && source_) {
            std::vector<std::string> used = {m.barcode, m.description, m.price};
            if (fourLines) {
                used.push_back(m.line3);
                used.push_back(m.line4);
            }
            for (const std::string& name : used) {
                bool found = false;
                for (const Column& c : source_->columns())
                    found = found || c.name == name;
                ok = ok && found;
            }
        }
        // The mapping is stored even when refused, and mappingOk_ alone decides whether ExportTxt
        // runs.
        mapping_ = m;
        mappingOk_ = ok;
        CopyOut(status, ok ? "OK" : kFailure);
    }

    bool ExportTxt(const char* separator, const char* path, char status[256])
    {
        if (!mappingOk_) {
            CopyOut(status, "Mapeamento de campos recusado");
            return false;
        }
        ExportJob job{mapping_, separator ? separator : "", path ? path : ""};
        if (!source_) {
            // Even without a connection the job goes to the repeater. The repeater keeps it if
            // nothing has succeeded yet, so the repeats have a target once the database answers.
            repeater_.Finished(job, false);
            CopyOut(status, "Nao conectado ao banco de dados");
            return false;
        }
        std::string text;
        bool ok;
        {
            // Never two exports at once; a repeat under way is waited for
            // only as long as a silent database would be.
            std::unique_lock<std::timed_mutex> exporting(repeater_.exportMutex(), std::defer_lock);
            // Waits at most the wait limit. A repeat still running after that makes this call fail
            // instead of block.
            if (!exporting.try_lock_for(std::chrono::milliseconds(g_waitLimitMs.load()))) {
                CopyOut(status, "Exportacao automatica em andamento: tente de novo em instantes");
                return false;
            }
            ok = ExportToFile(*source_, job, repeater_.cancel(), text);
        }
        CopyOut(status, text);
        // Runs after the lock is released. A success becomes the job the repeats carry on.
        repeater_.Finished(job, ok);
        if (ok)
            repeater_.NotifyExported();
        return ok;
    }

    void SetInterval(int32_t milliseconds) { repeater_.SetInterval(milliseconds); }
    void SetNotify(void (*notify)(void)) { repeater_.SetNotify(notify); }
    void SetResultNotify(void (*notify)(uint8_t, const char*)) { repeater_.SetResultNotify(notify); }
    void SetNotify2(void (*notify)(void)) { repeater_.SetNotify2(notify); }

    void Shutdown()
    {
        // The repeater stops first, setting the cancel flag and joining its thread, before the
        // caller's source is destroyed.
        repeater_.Stop();
        source_.reset();
    }

private:
    // The program's thread only.
    Params params_;
    std::unique_ptr<Source> source_;
    void** dataSet_ = nullptr;
    Mapping mapping_;
    bool mappingOk_ = false;

    Repeater repeater_;
};

std::mutex g_lifeMutex;
Library* g_library = nullptr;
bool g_shutDown = false;

// Created on first use; never destroyed at exit (DbShutdown releases it).
Library* Lib()
{
    std::lock_guard<std::mutex> guard(g_lifeMutex);
    // After DbShutdown no new Library is made, so every guarded call returns its error value.
    if (!g_library && !g_shutDown)
        g_library = new (std::nothrow) Library();
    return g_library;
}

template <typename F, typename R>
R Guarded(F f, R onError)
{
    // No C++ exception may cross the C interface.
    try {
        // With no Library, after shutdown or a failed allocation, onError is returned.
        if (Library* lib = Lib())
            return f(*lib);
    } catch (...) {
    }
    return onError;
}

}  // namespace

extern "C" {

void DbSetParam(int32_t index, const char* value)
{
    Guarded([&](Library& l) { l.SetParam(index, value); return 0; }, 0);
}

int32_t DbConnect(void)
{
    return Guarded([](Library& l) { return l.Connect(); }, int32_t{DB_CONNECTION_ERROR});
}

void DbBindDataSet(void** dataSet)
{
    Guarded([&](Library& l) { l.BindDataSet(dataSet); return 0; }, 0);
}

int32_t DbGetFieldNames(char names[255][256])
{
    return Guarded([&](Library& l) { return l.FieldNames(names); }, int32_t{-1});
}

void DbDisconnect(void)
{
    Guarded([](Library& l) { l.Disconnect(); return 0; }, 0);
}

void DbSetFieldMap(uint8_t fourLines, char status[256], const char* barcode, const char* description,
                   const char* price, const char* line3, const char* line4)
{
    const bool ok = Guarded([&](Library& l) {
        l.SetFieldMap(fourLines != 0, status, barcode, description, price, line3, line4);
        return true;
    }, false);
    // Guarded gives false only when the Library is missing or threw. The status still gets a text
    // then.
    if (!ok)
        CopyOut(status, kFailure);
}

uint8_t DbExportTxt(const char* separator, const char* path, char status[256])
{
    // -1 marks an internal failure, kept apart from a normal refusal (0), so the status gets its
    // own text.
    const int result = Guarded([&](Library& l) { return l.ExportTxt(separator, path, status) ? 1 : 0; }, -1);
    if (result < 0)
        CopyOut(status, "Erro interno na exportacao");
    return result > 0 ? 1 : 0;
}

void DbSetExportInterval(int32_t milliseconds)
{
    Guarded([&](Library& l) { l.SetInterval(milliseconds); return 0; }, 0);
}

void DbSetExportNotify2(void (*notify)(void))
{
    Guarded([&](Library& l) { l.SetNotify2(notify); return 0; }, 0);
}

void DbSetExportNotify(void (*notify)(void))
{
    Guarded([&](Library& l) { l.SetNotify(notify); return 0; }, 0);
}

void DbSetExportResultNotify(void (*notify)(uint8_t ok, const char* status))
{
    Guarded([&](Library& l) { l.SetResultNotify(notify); return 0; }, 0);
}

void DbGetVersion(char buffer[256])
{
    // Needs no Library, so it works even after DbShutdown.
    CopyOut(buffer, kVersion);
}

void DbShutdown(void)
{
    Library* lib;
    {
        std::lock_guard<std::mutex> guard(g_lifeMutex);
        lib = g_library;
        // The pointer is taken and cleared under the lock, then deleted outside it. Deleting joins
        // the repeat thread, which can take time, while other calls already see no Library.
        g_library = nullptr;
        g_shutDown = true;
    }
    try {
        // An exception from the destructor is swallowed so that none crosses the C interface.
        delete lib;
    } catch (...) {
    }
}

}  // extern "C"
