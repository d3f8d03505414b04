// Gives up a database wait from another thread: when the library shuts down
// (the cancel flag) or when no row has come for the wait limit. Client
// libraries that block inside a read offer a call that is safe from another
// thread (a socket shut down, a cancel request); stop is that call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sqa {

class Watchdog {
public:
    Watchdog(const std::atomic<bool>* cancel, std::function<void()> stop);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Something came from the database: the silence starts again.
    void Progress() { progress_.fetch_add(1, std::memory_order_relaxed); }
    // Whether stop was called, and why.
    bool Fired() const { return fired_.load(); }
    bool TimedOut() const { return timedOut_.load(); }

private:
    void Run();

    const std::atomic<bool>* cancel_;
    std::function<void()> stop_;
    std::atomic<unsigned long long> progress_{0};
    std::atomic<bool> fired_{false};
    std::atomic<bool> timedOut_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace sqa
