/*
 * Runs a thread, started by the constructor and joined by the destructor, that checks at least
 * every 50 ms and calls stop once, then ends, when the cancel flag is set or no Progress call has
 * come for longer than the wait limit. Fired and TimedOut report afterwards whether this happened
 * and why.
 */
#include "Watchdog.h"

#include <chrono>

#include "Source.h"

namespace sqa {

// thread_ is the last member, so everything Run reads exists before the thread starts.
Watchdog::Watchdog(const std::atomic<bool>* cancel, std::function<void()> stop)
    : cancel_(cancel), stop_(std::move(stop)), thread_([this] { Run(); })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::Run()
{
    using Clock = std::chrono::steady_clock;
    unsigned long long seen = progress_.load();
    Clock::time_point since = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        // Short slices, so that a shutdown is seen at once.
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        if (done_)
            break;
        const unsigned long long now = progress_.load(std::memory_order_relaxed);
        if (now != seen) {
            seen = now;
            since = Clock::now();
        }
        const bool cancelled = cancel_ && cancel_->load();
        const bool silent = Clock::now() - since > std::chrono::milliseconds(g_waitLimitMs.load());
        if (cancelled || silent) {
            timedOut_ = !cancelled;
            fired_ = true;
            stop_();
            break;
        }
    }
}

}  // namespace sqa
