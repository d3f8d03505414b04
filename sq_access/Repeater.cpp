#include "Repeater.h"

#include <chrono>

namespace sqa {

void Repeater::NewConnection(const Params& params, SourceType type)
{
    std::lock_guard<std::mutex> guard(mutex_);
    params_ = params;
    type_ = type;
    ++connectionGeneration_;
    lastJob_.reset();
}

void Repeater::Disconnected()
{
    SetInterval(0);
    std::lock_guard<std::mutex> guard(mutex_);
    ++connectionGeneration_;
    lastJob_.reset();
}

void Repeater::Finished(const ExportJob& job, bool ok)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A later failure (a new target chosen by button, say) does not take
    // the place of a working export.
    if (ok || !lastJob_)
        lastJob_ = job;
}

void Repeater::SetInterval(int32_t milliseconds)
{
    std::lock_guard<std::mutex> guard(mutex_);
    intervalMs_ = milliseconds > 0 ? milliseconds : 0;
    ++intervalGeneration_;
    if (intervalMs_ > 0 && !thread_.joinable() && !stop_)
        thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void Repeater::Stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        cancel_ = true;  // an export under way is abandoned, the old file kept
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void Repeater::NotifyExported()
{
    if (void (*n)(void) = notify2_.load())
        n();
    if (void (*n)(void) = notify_.load())
        n();
}

void Repeater::NotifyResult(bool ok, const std::string& status)
{
    if (void (*n)(uint8_t, const char*) = resultNotify_.load())
        n(ok ? 1 : 0, status.c_str());
}

void Repeater::Run()
{
    std::unique_ptr<Source> own;
    std::uint64_t ownGeneration = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (intervalMs_ <= 0) {
            wake_.wait(lock);
            continue;
        }
        const std::uint64_t generation = intervalGeneration_;
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs_);
        wake_.wait_until(lock, due, [&] { return stop_ || generation != intervalGeneration_; });
        if (stop_)
            break;
        if (generation != intervalGeneration_)
            continue;  // a new interval starts counting now
        if (!lastJob_)
            continue;
        const ExportJob job = *lastJob_;
        const Params params = params_;
        const SourceType type = type_;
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
            NotifyExported();
        if (tried && !cancel_.load())
            NotifyResult(ok, status);
        lock.lock();
    }
    lock.unlock();
    own.reset();  // closed on the thread that opened it
}

}  // namespace sqa
