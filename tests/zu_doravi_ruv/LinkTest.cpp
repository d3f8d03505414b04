// The terminal link library through its C interface, with real TCP
// terminals on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ifaddrs.h>
#include <map>
#include <memory>
#include <net/if.h>
#include <cerrno>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TerminalServer.h"
#include "LoopbackClient.h"
#include "TestEnv.h"
#include "Zu_doravi_ruv.h"

using namespace std::chrono_literals;

using testsupport::FreePort;

namespace {

struct Event {
    uint32_t message;
    uint8_t byte;
    uint16_t low;
    uint16_t terminal;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << e.message << "," << int(e.byte) << "," << e.low << ",t" << e.terminal << "}";
}

Event Connected(uint16_t t) { return {1024, 0, 1, t}; }
Event Disconnected(uint16_t t) { return {1024, 0, 0, t}; }
Event Char(uint16_t t, uint8_t c) { return {1025, c, 0, t}; }

// The program's side: events arrive on the library's thread and are kept
// in order for the test to wait on. Numbers are handed out in turn for the
// whole process, so each test sees them as 1, 2, 3... in the order its
// terminals connected (Real gives the library's number back); a number the
// library handed out again would show as the earlier one.
struct EventWindow {
    LinkWindow base{&EventWindow::PostThunk};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    std::map<uint16_t, uint16_t> local;  // library's number -> test's
    std::vector<uint16_t> real{0};       // test's number -> library's

    static void PostThunk(LinkWindow* w, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        auto* self = reinterpret_cast<EventWindow*>(w);
        std::lock_guard<std::mutex> guard(self->mutex);
        const uint16_t number = LinkLParamTerminal(lparam);
        if (!self->local.count(number)) {
            self->local[number] = static_cast<uint16_t>(self->real.size());
            self->real.push_back(number);
        }
        self->events.push_back({message, static_cast<uint8_t>(wparam & 0xFF), LinkLParamLow(lparam), self->local[number]});
        self->cv.notify_all();
    }
    uint16_t Real(uint16_t n)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return n < real.size() ? real[n] : 0;
    }

    // Waits until at least n events have arrived; returns all of them.
    std::vector<Event> WaitFor(std::size_t n, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, timeout, [&] { return events.size() >= n; });
        return events;
    }
    template <typename Pred>
    std::vector<Event> WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, timeout, [&] { return pred(events); });
        return events;
    }
    std::vector<Event> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
};


// A terminal whose sends must all go out.
class Client : public testsupport::LoopbackClient {
public:
    using LoopbackClient::LoopbackClient;
    void Send(const std::string& bytes) { ASSERT_TRUE(LoopbackClient::Send(bytes)); }
};

// With few descriptors allowed, connections stop short of the limit, so
// that the product file and the log can still be opened. In a child
// process, first of all (before any thread of the library runs here).
TEST(LinkDescriptors, ConnectionsLeaveARoomForFiles)
{
    const uint16_t port = FreePort();
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = 150;  // room for 86 terminals, 64 held back
        ::setrlimit(RLIMIT_NOFILE, &files);
        int connected = 0;
        {
            zdr::TerminalServer server;
            EventWindow window;
            server.SetNotify(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
            server.Start(port);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1)
                _exit(99);
            for (const Event& e : window.WaitFor(0))
                connected += e.message == 1024 && e.low == 1;
            // The files the program needs still open.
            const int fd = ::open("/proc/self/status", O_RDONLY);
            if (fd < 0)
                _exit(98);
            ::close(fd);
            server.Shutdown();
        }
        _exit(connected);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 120; ++i)
        clients.push_back(std::make_unique<Client>(port));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 86) << "98: no descriptor left for a file";
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        LinkSetNotifyWindow(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
        LinkStartServer(port);
    }
    void TearDown() override
    {
        LinkStopServer();
        LinkSetNotifyWindow(nullptr, 0, 0);
    }

    EventWindow window;
    uint16_t port = 0;
};

TEST_F(LinkTest, TerminalsAreNumberedInTurnNotReusedAtOnce)
{
    Client a(port), b(port), c(port);
    ASSERT_TRUE(a.connected() && b.connected() && c.connected());
    EXPECT_EQ(window.WaitFor(3), (std::vector<Event>{Connected(1), Connected(2), Connected(3)}));
    EXPECT_EQ(window.Real(2), window.Real(1) + 1);
    window.Take();

    b.Close();
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Disconnected(2)}));
    window.Take();
    Client d(port);
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(4)}))
        << "the number just freed is not handed out again: its events may still be queued";
    EXPECT_EQ(window.Real(4), window.Real(3) + 1);
}

// The program shows and logs where each terminal is.
TEST_F(LinkTest, AddressOfAConnectedTerminal)
{
    Client a(port);
    ASSERT_TRUE(a.connected());
    ASSERT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(1)}));
    const uint16_t number = window.Real(1);
    char address[64] = "x";
    LinkGetTerminalAddress(number, address);
    EXPECT_STREQ(address, "127.0.0.1");
    window.Take();
    a.Close();
    ASSERT_EQ(window.WaitFor(1), (std::vector<Event>{Disconnected(1)}));
    LinkGetTerminalAddress(number, address);
    EXPECT_STREQ(address, "") << "gone with its connection";
}

// At the end of the numbers they start again from 1, skipping those in use.
TEST(LinkNumbers, WrapAndSkipNumbersInUse)
{
    zdr::Limits limits;
    limits.maxNumber = 3;
    zdr::TerminalServer server(limits);
    EventWindow window;
    server.SetNotify(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    const uint16_t port = FreePort();
    server.Start(port);
    Client a(port), b(port), c(port);
    window.WaitFor(3);
    b.Close();
    window.WaitFor(4);
    Client d(port);
    window.WaitFor(5);
    EXPECT_EQ(window.real, (std::vector<uint16_t>{0, 1, 2, 3})) << "d took 2, the only one free";
    Client e(port);  // none free: refused
    EXPECT_TRUE(e.ClosedByServer());
    server.Shutdown();
}

// One machine of the shop's network cannot take every place; the computer
// itself (emulator, load generator) is not limited.
TEST(LinkAddresses, ConnectionsPerAddressAreLimited)
{
    zdr::Limits limits;
    limits.maxPerAddress = 2;
    zdr::TerminalServer server(limits);
    EventWindow window;
    server.SetNotify(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    const uint16_t port = FreePort();
    server.Start(port);
    // The machine's own non-loopback address stands for another machine.
    std::string other;
    ifaddrs* all = nullptr;
    ASSERT_EQ(::getifaddrs(&all), 0);
    for (ifaddrs* i = all; i && other.empty(); i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK)) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            other = text;
        }
    }
    ::freeifaddrs(all);
    if (other.empty())
        GTEST_SKIP() << "no address other than loopback";
    auto connectFrom = [&](const std::string& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return fd;
    };
    const int a = connectFrom(other), b = connectFrom(other);
    window.WaitFor(2);
    const int c = connectFrom(other);  // the third from that machine
    pollfd p{c, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    char byte;
    EXPECT_EQ(::recv(c, &byte, 1, 0), 0) << "closed at once";
    std::vector<std::unique_ptr<Client>> local;
    for (int i = 0; i < 5; ++i)
        local.push_back(std::make_unique<Client>(port));
    EXPECT_EQ(window.WaitFor(7).size(), 7u) << "two from the other machine, five from this one";
    ::close(b);
    window.WaitFor(8);
    const int d = connectFrom(other);  // a place freed
    EXPECT_EQ(window.WaitFor(9).size(), 9u);
    for (int fd : {a, c, d})
        ::close(fd);
    server.Shutdown();
}

// Junk from many connections does not hold up a real scan: the program's
// thread gets the scanner's characters at once, the junk as the budget
// allows, nothing lost and nothing reordered.
TEST(LinkBudget, QuietTerminalsAreReadFirst)
{
    zdr::Limits limits;
    limits.inputBudgetPerSecond = 100000;
    zdr::TerminalServer server(limits);
    EventWindow window;
    server.SetNotify(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    const uint16_t port = FreePort();
    server.Start(port);
    constexpr int kJunk = 50;
    std::vector<std::unique_ptr<Client>> junk;
    for (int i = 0; i < kJunk; ++i)
        junk.push_back(std::make_unique<Client>(port));
    Client scanner(port);
    window.WaitFor(kJunk + 1);
    const uint16_t scannerNumber = kJunk + 1;
    // Each sends 3,000 bytes at once: under its own flood guard, far over
    // the shared budget (150,000 bytes against 100,000 a second).
    const std::string bytes(3000, 'j');
    for (auto& c : junk)
        c->Send(bytes);
    std::this_thread::sleep_for(200ms);
    const auto t0 = std::chrono::steady_clock::now();
    scanner.Send("789\r");
    window.WaitUntil([&](const std::vector<Event>& all) {
        return std::count(all.begin(), all.end(), Char(scannerNumber, '\r')) == 1;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms) << "the scan was not queued behind the junk";
    std::size_t junkSoFar = 0;
    for (const Event& e : window.WaitFor(0))
        junkSoFar += e.message == 1025 && e.terminal != scannerNumber;
    EXPECT_LT(junkSoFar, std::size_t(kJunk) * 3000) << "junk is rationed";
    // All of it arrives in the end, each connection's bytes in order.
    const auto all = window.WaitFor(kJunk + 1 + 4 + std::size_t(kJunk) * 3000, 20s);
    EXPECT_EQ(all.size(), kJunk + 1 + 4 + std::size_t(kJunk) * 3000);
    server.Shutdown();
}

TEST_F(LinkTest, EventsOfATerminalComeInOrder)
{
    {
        Client a(port);
        a.Send("78");
        a.Send("9\r");
        window.WaitFor(5);
    }
    const std::vector<Event> expected = {Connected(1), Char(1, '7'), Char(1, '8'), Char(1, '9'), Char(1, 13),
                                         Disconnected(1)};
    EXPECT_EQ(window.WaitFor(6), expected);
}

TEST_F(LinkTest, BytesOnTheWireForEveryOperation)
{
    Client a(port), b(port);
    window.WaitFor(2);
    LinkSelectTerminal(window.Real(2));
    LinkSendCode(7);
    LinkGotoLine1();
    LinkSendText("Cafe\tPilao\x01");
    LinkGotoLine2();
    LinkSendText("R$ 12,90");
    LinkSendText("");
    LinkSendCode(16);
    const std::string expected = std::string("\x07\x11") + "Cafe Pilao " + "\x12" + "R$ 12,90" + "\x10";
    EXPECT_EQ(b.Receive(expected.size()), expected);
    EXPECT_EQ(a.Receive(1, 200ms), "") << "only the current terminal receives";

    const std::string longText(300, 'x');
    LinkSendText(longText.c_str());
    EXPECT_EQ(b.Receive(300, 500ms), std::string(255, 'x'));
    LinkSendText("\xC3\xA7");  // bytes of 128 and above pass unchanged
    EXPECT_EQ(b.Receive(2), "\xC3\xA7");
}

TEST_F(LinkTest, SelectingAnAbsentTerminalDropsTheSends)
{
    Client a(port);
    window.WaitFor(1);
    LinkSelectTerminal(static_cast<uint16_t>(window.Real(1) + 100));
    LinkSendCode(7);
    LinkSendText("perdido");
    EXPECT_EQ(a.Receive(1, 200ms), "");
    LinkSelectTerminal(window.Real(1));
    LinkSendText("ok");
    EXPECT_EQ(a.Receive(2), "ok");

    a.Close();
    window.WaitFor(2);
    LinkSendText("depois");  // the terminal has gone: nothing happens
    Client b(port);
    window.WaitFor(3);
    EXPECT_EQ(b.Receive(1, 200ms), "") << "a new terminal is not the one selected before";
}

TEST_F(LinkTest, StopClosesEverythingAndStartMayFollowAtOnce)
{
    Client a(port), b(port);
    window.WaitFor(2);
    LinkStopServer();
    // The disconnects are posted by the time LinkStopServer returns.
    EXPECT_EQ(window.Take(), (std::vector<Event>{Connected(1), Connected(2), Disconnected(1), Disconnected(2)}));
    EXPECT_TRUE(a.ClosedByServer());
    EXPECT_TRUE(b.ClosedByServer());

    LinkStartServer(port);
    Client c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(3)})) << "a number of its own after the restart";
    c.Send("1\r");
    EXPECT_EQ(window.WaitFor(3).size(), 3u);
}

TEST_F(LinkTest, PortInUseLeavesTheServerStopped)
{
    LinkStopServer();
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);

    testing::internal::CaptureStderr();
    LinkStartServer(port);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(LinkGetStartError(), EADDRINUSE);

    {
        Client a(port);  // reaches the blocker, not us
        EXPECT_TRUE(window.WaitFor(1, 300ms).empty());
    }
    ::close(blocker);

    testing::internal::CaptureStderr();
    LinkStartServer(-5);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(LinkGetStartError(), EINVAL);

    // The port freed, the same start succeeds and says so.
    LinkStartServer(port);
    EXPECT_EQ(LinkGetStartError(), 0);
    Client b(port);
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(1)}));
}

TEST_F(LinkTest, TerminalThatNeverReadsIsClosedAndOthersGoOn)
{
    Client slow(port), good(port);
    window.WaitFor(2);
    const int small = 4096;
    ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    LinkSelectTerminal(window.Real(1));
    const std::string chunk(200, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        LinkSendText(chunk.c_str());  // 5 MB: never blocks the caller
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    const auto events = window.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], Disconnected(1));

    LinkSelectTerminal(window.Real(2));
    LinkSendText("ainda aqui");
    EXPECT_EQ(good.Receive(10), "ainda aqui");
}

TEST_F(LinkTest, FloodWithoutEnterIsDisconnected)
{
    Client flood(port), scanner(port);
    window.WaitFor(2);
    const std::string junk(8192, '5');
    ::send(flood.fd(), junk.data(), junk.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(flood.ClosedByServer());
    scanner.Send("123\r");
    const auto events = window.WaitUntil([](const std::vector<Event>& all) {
        return std::count(all.begin(), all.end(), Char(2, '\r')) == 1 &&
               std::count(all.begin(), all.end(), Disconnected(1)) == 1;
    });
    std::size_t fromFlood = 0, fromScanner = 0;
    bool floodGone = false;
    for (const Event& e : events) {
        if (e.message == 1025 && e.terminal == 1)
            ++fromFlood;
        if (e.message == 1025 && e.terminal == 2)
            ++fromScanner;
        floodGone = floodGone || e == Disconnected(1);
    }
    EXPECT_TRUE(floodGone);
    EXPECT_LE(fromFlood, 4096u) << "not turned into thousands of events";
    EXPECT_EQ(fromScanner, 4u);
}

TEST_F(LinkTest, ManyTerminalsAtOnce)
{
    constexpr int kCount = 300;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kCount; ++i)
        clients.push_back(std::make_unique<Client>(port));
    window.WaitFor(kCount);
    for (auto& c : clients)
        c->Send("42\r");
    const auto events = window.WaitFor(kCount * 4, 10s);
    ASSERT_EQ(events.size(), std::size_t(kCount * 4));
    // Every terminal's characters arrive in order after its connect.
    std::vector<int> seen(kCount + 1, 0);
    for (const Event& e : events) {
        ASSERT_GE(e.terminal, 1);
        ASSERT_LE(e.terminal, kCount);
        const char want[] = {0, '4', '2', '\r'};
        if (e.message == 1024) {
            EXPECT_EQ(seen[e.terminal]++, 0);
        } else {
            ASSERT_LT(seen[e.terminal], 4);
            EXPECT_EQ(e.byte, static_cast<uint8_t>(want[seen[e.terminal]++]));
        }
    }
    // Answers reach the right terminals.
    for (int t = 1; t <= kCount; t += 37) {
        LinkSelectTerminal(window.Real(static_cast<uint16_t>(t)));
        LinkSendText(std::to_string(t).c_str());
    }
    for (int t = 1; t <= kCount; t += 37) {
        // Terminal numbers follow connection order here.
        EXPECT_EQ(clients[t - 1]->Receive(std::to_string(t).size()), std::to_string(t));
    }
}

TEST(LinkVersion, IsNotEmpty)
{
    char buffer[256];
    LinkGetVersion(buffer);
    EXPECT_GT(std::strlen(buffer), 0u);
}

}  // namespace

// Last, in its own suite: after LinkShutdown every operation does nothing.
TEST(LinkZShutdown, OperationsAfterShutdownDoNothing)
{
    EventWindow window;
    const uint16_t port = FreePort();
    LinkSetNotifyWindow(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    LinkStartServer(port);
    {
        Client a(port);
        window.WaitFor(1);
        LinkShutdown();
        EXPECT_TRUE(a.ClosedByServer());
    }
    LinkStartServer(port);
    LinkSelectTerminal(1);
    LinkSendText("x");
    LinkStopServer();
    Client b(port);
    EXPECT_FALSE(b.connected());
    EXPECT_EQ(window.WaitFor(3, 300ms).size(), 2u) << "connect and the shutdown's disconnect only";
}
