// The terminal link library with a minimal echo program: on every 13,
// answer with code 7, line 1 text, line 2 text, from the program's own
// thread, as the real program does. Shared by the benchmarks.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "TerminalServer.h"
#include "WireText.h"
#include "Zu_doravi_ruv.h"

namespace bench {

inline const std::string kLine1 = "Cafe Pilao 500g     ";
inline const std::string kLine2 = "R$ 12,90            ";

// The library with a program thread that handles its events in order. A
// load generator scans far faster than any scanner, so the per-terminal
// input limit that protects the real server is lifted here.
class LinkEcho {
public:
    LinkEcho() : server_(Unlimited())
    {
        window_.owner = this;
        server_.SetNotify(&window_.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
        program_ = std::thread([this] { Run(); });
    }
    ~LinkEcho()
    {
        server_.Stop();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        program_.join();
    }
    void Start(unsigned short port) { server_.Start(port); }
    unsigned short port() const { return server_.port(); }

private:
    static zdr::Limits Unlimited()
    {
        zdr::Limits limits;
        limits.maxInputPerSecond = static_cast<std::size_t>(-1);
        return limits;
    }
    struct Window {
        LinkWindow base{&Window::Post};
        LinkEcho* owner = nullptr;
        static void Post(LinkWindow* w, uint32_t message, uintptr_t wparam, intptr_t lparam)
        {
            LinkEcho* self = reinterpret_cast<Window*>(w)->owner;
            {
                std::lock_guard<std::mutex> guard(self->mutex_);
                self->queue_.push_back({message, wparam, lparam});
            }
            self->cv_.notify_one();
        }
    };
    struct Event {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    void Run()
    {
        std::deque<Event> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                batch.swap(queue_);
            }
            for (const Event& e : batch) {
                if (e.message == WM_TERMINAL_CHAR && (e.wparam & 0xFF) == 13) {
                    // What LinkSelectTerminal, LinkSendCode, LinkGotoLine1,
                    // LinkSendText, LinkGotoLine2, LinkSendText do.
                    server_.Select(LinkLParamTerminal(e.lparam));
                    server_.Send("\x07");
                    server_.Send("\x11");
                    server_.Send(zdr::WireText(kLine1.c_str()));
                    server_.Send("\x12");
                    server_.Send(zdr::WireText(kLine2.c_str()));
                }
            }
            batch.clear();
        }
    }
    zdr::TerminalServer server_;
    Window window_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Event> queue_;
    bool stop_ = false;
    std::thread program_;
};


}  // namespace bench
