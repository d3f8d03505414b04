// The repeated export: on a thread of its own with a connection of its own,
// so that the program's thread never waits for it. It carries on the last
// export that succeeded; until one has, the first one asked for, so that a
// database down at start-up is exported from as soon as it answers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "Exporter.h"
#include "Source.h"

namespace sqa {

class Repeater {
public:
    ~Repeater() { Stop(); }

    // A connection is attempted with these parameters: later repeats use
    // them even if it fails. The export to repeat is forgotten.
    void NewConnection(const Params& params, SourceType type);
    // The connection is closed: the repeats stop with it.
    void Disconnected();
    // An export asked for by the caller ended: a success is what the
    // repeats carry on; a failure takes the place of nothing that works.
    void Finished(const ExportJob& job, bool ok);
    void SetInterval(int32_t milliseconds);

    // Never two exports at once: the caller's export holds this lock.
    std::timed_mutex& exportMutex() { return exportMutex_; }
    // Set for good by Stop: every export under way is abandoned.
    const std::atomic<bool>* cancel() const { return &cancel_; }

    void SetNotify(void (*notify)(void)) { notify_.store(notify); }
    void SetNotify2(void (*notify)(void)) { notify2_.store(notify); }
    void SetResultNotify(void (*notify)(uint8_t, const char*)) { resultNotify_.store(notify); }
    // The new file's notices (also after the caller's own export).
    void NotifyExported();

    // Stops the thread for good, abandoning an export under way.
    void Stop();

private:
    void Run();
    void NotifyResult(bool ok, const std::string& status);

    std::timed_mutex exportMutex_;
    std::atomic<void (*)(void)> notify_{nullptr};
    std::atomic<void (*)(void)> notify2_{nullptr};
    std::atomic<void (*)(uint8_t, const char*)> resultNotify_{nullptr};
    std::atomic<bool> cancel_{false};

    // Shared with the thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ExportJob> lastJob_;
    Params params_;
    SourceType type_ = SourceType::PostgreSQL;
    std::uint64_t connectionGeneration_ = 0;
    int32_t intervalMs_ = 0;
    std::uint64_t intervalGeneration_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sqa
