// The C interface of the database access library.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "Exporter.h"
#include "Source.h"
#include "Sq_access.h"

namespace sqa {

std::unique_ptr<Source> MakePgSource();
std::unique_ptr<Source> MakeQtSource(SourceType type);

std::unique_ptr<Source> MakeSource(SourceType type)
{
    if (type == SourceType::PostgreSQL)
        return MakePgSource();
    return MakeQtSource(type);
}

std::vector<std::string> SplitTableName(const std::string& table)
{
    std::vector<std::string> parts;
    if (table.empty())
        return parts;
    const std::size_t dot = table.find('.');
    if (dot == std::string::npos) {
        parts.push_back(table);
    } else {
        parts.push_back(table.substr(0, dot));
        parts.push_back(table.substr(dot + 1));
    }
    return parts;
}

}  // namespace sqa

namespace {

using namespace sqa;

constexpr const char* kVersion = "1.0 (PostgreSQL, MySQL / MariaDB, SQLite)";
constexpr const char* kFailure = "Failure";

std::optional<SourceType> TypeOf(const std::string& index)
{
    if (index == "0")
        return SourceType::PostgreSQL;
    if (index == "1")
        return SourceType::MySQL;
    if (index == "2")
        return SourceType::SQLite;
    return std::nullopt;
}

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

class Library {
public:
    ~Library() { Shutdown(); }

    void SetParam(int32_t index, const char* value)
    {
        const std::string v = value ? value : "";
        switch (index) {
        case 0: params_.type = v; break;
        case 1: params_.user = v; break;
        case 2: params_.password = v; break;
        case 3: params_.database = v; break;
        case 4: params_.port = v; break;
        case 5: params_.address = v; break;
        case 6: params_.table = v; break;
        default: break;
        }
    }

    int32_t Connect()
    {
        if (source_)
            return DB_ALREADY_CONNECTED;
        const std::optional<SourceType> type = TypeOf(params_.type);
        if (!type)
            return DB_CONNECTION_ERROR;
        {
            // The repeats use these parameters even when this connection
            // fails: a server down at start-up is reached at a later tick.
            std::lock_guard<std::mutex> guard(mutex_);
            workerParams_ = params_;
            workerType_ = *type;
            ++connectionGeneration_;
            lastJob_.reset();
        }
        std::unique_ptr<Source> source = MakeSource(*type);
        source->SetCancel(&cancel_);
        std::string error;
        switch (source->Connect(params_, error)) {
        case ConnectResult::ConnectionError:
            return DB_CONNECTION_ERROR;
        case ConnectResult::QueryError:
            return DB_QUERY_ERROR;
        case ConnectResult::Connected:
            break;
        }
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
        return static_cast<int32_t>(n) - 1;
    }

    void Disconnect()
    {
        // The repeats belong to the connection: they stop with it.
        SetInterval(0);
        source_.reset();
        std::lock_guard<std::mutex> guard(mutex_);
        ++connectionGeneration_;
        lastJob_.reset();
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
        bool ok = !Blank(barcode) && !Blank(description) && !Blank(price) &&
                  (!fourLines || (!Blank(line3) && !Blank(line4)));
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
            RememberFailed(job);
            CopyOut(status, "Nao conectado ao banco de dados");
            return false;
        }
        std::string text;
        bool ok;
        {
            // Never two exports at once; a repeat under way is waited for
            // only as long as a silent database would be.
            std::unique_lock<std::timed_mutex> exporting(exportMutex_, std::defer_lock);
            if (!exporting.try_lock_for(std::chrono::milliseconds(g_waitLimitMs.load()))) {
                CopyOut(status, "Exportacao automatica em andamento: tente de novo em instantes");
                return false;
            }
            ok = ExportToFile(*source_, job, &cancel_, text);
        }
        CopyOut(status, text);
        if (!ok) {
            RememberFailed(job);
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            lastJob_ = job;
        }
        Notify();
        return true;
    }

    void SetInterval(int32_t milliseconds)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        intervalMs_ = milliseconds > 0 ? milliseconds : 0;
        ++intervalGeneration_;
        if (intervalMs_ > 0 && !worker_.joinable() && !stopWorker_)
            worker_ = std::thread([this] { Repeat(); });
        wake_.notify_all();
    }

    void SetNotify(void (*notify)(void)) { notify_.store(notify); }
    void SetResultNotify(void (*notify)(uint8_t, const char*)) { resultNotify_.store(notify); }
    void SetNotify2(void (*notify)(void)) { notify2_.store(notify); }

    void Shutdown()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopWorker_ = true;
            cancel_ = true;  // an export under way is abandoned, the old file kept
            wake_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
        source_.reset();
    }

private:
    // The repeats carry on the last export that succeeded; until one has,
    // the first one asked for, so that a database down at start-up is
    // exported from as soon as it answers. A later failure (a new target
    // chosen by button, say) does not take the place of a working export.
    void RememberFailed(const ExportJob& job)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!lastJob_)
            lastJob_ = job;
    }

    void NotifyResult(bool ok, const std::string& status)
    {
        if (void (*n)(uint8_t, const char*) = resultNotify_.load())
            n(ok ? 1 : 0, status.c_str());
    }

    void Notify()
    {
        if (void (*n)(void) = notify2_.load())
            n();
        if (void (*n)(void) = notify_.load())
            n();
    }

    // The repeated export, on a thread of its own with a connection of its
    // own, so that the program's thread never waits for it.
    void Repeat()
    {
        std::unique_ptr<Source> own;
        std::uint64_t ownGeneration = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopWorker_) {
            if (intervalMs_ <= 0) {
                wake_.wait(lock);
                continue;
            }
            const std::uint64_t generation = intervalGeneration_;
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs_);
            wake_.wait_until(lock, due, [&] { return stopWorker_ || generation != intervalGeneration_; });
            if (stopWorker_)
                break;
            if (generation != intervalGeneration_)
                continue;  // a new interval starts counting now
            if (!lastJob_)
                continue;
            const ExportJob job = *lastJob_;
            const Params params = workerParams_;
            const SourceType type = workerType_;
            const std::uint64_t connection = connectionGeneration_;
            lock.unlock();

            bool ok = false;
            bool tried = false;
            std::string status;
            // A tick that comes while another export runs is skipped.
            if (exportMutex_.try_lock()) {
                tried = true;
                if (!own || ownGeneration != connection) {
                    own = MakeSource(type);
                    own->SetCancel(&cancel_);
                    ownGeneration = connection;
                    std::string error;
                    if (own->Connect(params, error) != ConnectResult::Connected) {
                        own.reset();  // server down: try again at the next tick
                        status = "Falha na conexao com o banco de dados: " + error;
                    }
                }
                if (own) {
                    ok = ExportToFile(*own, job, &cancel_, status);
                    if (!ok)
                        own.reset();  // reconnect at the next tick
                }
                exportMutex_.unlock();
            }
            if (ok)
                Notify();
            if (tried && !cancel_.load())
                NotifyResult(ok, status);
            lock.lock();
        }
        lock.unlock();
        own.reset();  // closed on the thread that opened it
    }

    // The program's thread only.
    Params params_;
    std::unique_ptr<Source> source_;
    void** dataSet_ = nullptr;
    Mapping mapping_;
    bool mappingOk_ = false;

    std::timed_mutex exportMutex_;
    std::atomic<void (*)(void)> notify_{nullptr};
    std::atomic<void (*)(uint8_t, const char*)> resultNotify_{nullptr};
    std::atomic<void (*)(void)> notify2_{nullptr};
    std::atomic<bool> cancel_{false};

    // Shared with the repeating thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ExportJob> lastJob_;
    Params workerParams_;
    SourceType workerType_ = SourceType::PostgreSQL;
    std::uint64_t connectionGeneration_ = 0;
    int32_t intervalMs_ = 0;
    std::uint64_t intervalGeneration_ = 0;
    bool stopWorker_ = false;
    std::thread worker_;
};

std::mutex g_lifeMutex;
Library* g_library = nullptr;
bool g_shutDown = false;

// Created on first use; never destroyed at exit (DbShutdown releases it).
Library* Lib()
{
    std::lock_guard<std::mutex> guard(g_lifeMutex);
    if (!g_library && !g_shutDown)
        g_library = new (std::nothrow) Library();
    return g_library;
}

template <typename F, typename R>
R Guarded(F f, R onError)
{
    // No C++ exception may cross the C interface.
    try {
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
    if (!ok)
        CopyOut(status, kFailure);
}

uint8_t DbExportTxt(const char* separator, const char* path, char status[256])
{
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
    CopyOut(buffer, kVersion);
}

void DbShutdown(void)
{
    Library* lib;
    {
        std::lock_guard<std::mutex> guard(g_lifeMutex);
        lib = g_library;
        g_library = nullptr;
        g_shutDown = true;
    }
    try {
        delete lib;
    } catch (...) {
    }
}

}  // extern "C"
