// The terminal emulator and the load generator against the real terminal
// link library, with a tiny echo program answering every scan with the
// scanned code on line 1 and a fixed price on line 2.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TestEnv.h"
#include "TempDir.h"
#include "Zu_doravi_ruv.h"

using testsupport::FreePort;

namespace {


// Pads with spaces or cuts to exactly 20 characters, so "R$ 1,00" (7 characters) gains 13 spaces
// and a 25-digit code loses its last 5; the emulator test below expects lines of exactly this
// width between its bars.
std::string Fit(std::string s)
{
    s.resize(20, ' ');
    return s;
}

// Window::Post runs on the library's thread and only queues events; Run answers them on its own
// thread.
class EchoProgram {
public:
    explicit EchoProgram(uint16_t port)
    {
        window_.owner = this;
        // The notify window is set before the server starts, so the first connections' events have
        // somewhere to go.
        LinkSetNotifyWindow(&window_.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
        LinkStartServer(port);
        thread_ = std::thread([this] { Run(); });
    }
    // The server stops first, then the thread is told to stop and joined; the notify window is
    // cleared only after that, while window_ still exists.
    ~EchoProgram()
    {
        LinkStopServer();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
        LinkSetNotifyWindow(nullptr, 0, 0);
    }

private:
    struct Window {
        LinkWindow base{&Window::Post};
        EchoProgram* owner = nullptr;
        static void Post(LinkWindow* w, uint32_t message, uintptr_t wparam, intptr_t lparam)
        {
            // The cast back to Window works because base is Window's first member.
            EchoProgram* self = reinterpret_cast<Window*>(w)->owner;
            {
                std::lock_guard<std::mutex> guard(self->mutex_);
                self->queue_.push_back({message, static_cast<char>(wparam & 0xFF), LinkLParamTerminal(lparam)});
            }
            self->cv_.notify_one();
        }
    };
    struct Event {
        uint32_t message;
        char ch;
        uint16_t terminal;
    };
    void Run()
    {
        std::map<uint16_t, std::string> codes;
        for (;;) {
            std::deque<Event> batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // stop_ is tested before the queue, so events still queued at shutdown are dropped
                // unanswered.
                cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                // Swapping out the whole queue lets the Link calls below run without mutex_, so
                // Post is never held up while a reply is sent.
                batch.swap(queue_);
            }
            for (const Event& e : batch) {
                if (e.message != WM_TERMINAL_CHAR)
                    continue;
                if (e.ch != '\r') {
                    codes[e.terminal] += e.ch;
                    continue;
                }
                LinkSelectTerminal(e.terminal);
                LinkSendCode(7);
                LinkGotoLine1();
                LinkSendText(Fit(codes[e.terminal]).c_str());
                LinkGotoLine2();
                LinkSendText(Fit("R$ 1,00").c_str());
                codes[e.terminal].clear();
            }
        }
    }
    Window window_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Event> queue_;
    bool stop_ = false;
    std::thread thread_;
};

std::pair<int, std::string> RunCommand(const std::string& command)
{
    std::string output;
    // stderr is merged into the output so a failing tool's messages show in the test's failure
    // text.
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        output += buffer;
    const int status = ::pclose(p);
    // A command ended by a signal gives -1 instead of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The echo always answers "R$ 1,00", so certo.txt matches every answer and errado.txt's "R$ 2,00"
// for 333 must make the load generator exit with 1 and quote the expected text.
TEST(Tools, LoadGeneratorChecksAnswersAgainstTheExpectedFile)
{
    testsupport::TempDir dir;
    const uint16_t port = FreePort();
    EchoProgram echo(port);
    testsupport::WriteBytes(dir.file("codigos.txt"), "111\n222\n333\n");
    testsupport::WriteBytes(dir.file("certo.txt"), "111;111;R$ 1,00\n222;222;R$ 1,00\n");
    testsupport::WriteBytes(dir.file("errado.txt"), "333;333;R$ 2,00\n");
    const std::string base = std::string(LOADGEN) + " --porta " + std::to_string(port) + " --codigos " +
                             dir.file("codigos.txt") + " --terminais 10 --consultas 300 --duracao 5";

    const auto [ok, okOut] = RunCommand(base + " --esperado " + dir.file("certo.txt"));
    EXPECT_EQ(ok, 0) << okOut;
    EXPECT_NE(okOut.find("respostas 300 "), std::string::npos) << okOut;
    EXPECT_NE(okOut.find("divergencias 0, falhas 0"), std::string::npos) << okOut;

    const auto [bad, badOut] = RunCommand(base + " --esperado " + dir.file("errado.txt"));
    EXPECT_EQ(bad, 1) << badOut;
    EXPECT_NE(badOut.find("esperado \"R$ 2,00"), std::string::npos) << badOut;
}

TEST(Tools, EmulatorShowsTheAnswerAndSendsEnter)
{
    const uint16_t port = FreePort();
    EchoProgram echo(port);
    // The code comes from the emulator's standard input; with two lines, the output must show both
    // 20-character display lines between bars.
    const auto [rc, out] = RunCommand("printf '7891000100103\\n' | " + std::string(EMULATOR) + " 127.0.0.1 " +
                               std::to_string(port) + " --linhas 2");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("|7891000100103       |\n|R$ 1,00             |"), std::string::npos) << out;
}

}  // namespace
