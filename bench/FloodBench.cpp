// A real terminal's answers from the real DURorido program while 1,000
// other connections send junk (3 KB a second each, under the per-connection
// flood guard), beside the same terminal's answers with no junk, measured in
// the same run. Three runs; min / median / max of each run's median and
// longest answer.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchUtil.h"
#include "ProgramShop.h"

namespace {

// Connects to the loopback port and returns -1, with the socket closed, when that fails.
// TCP_NODELAY sends each small scan at once instead of holding it back.
int Connect(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until n bytes came or the timeout passed; the bytes read.
std::size_t ReadSome(int fd, std::size_t n, int timeoutMs)
{
    // The deadline is fixed once, and each poll waits only the milliseconds left. Each recv asks
    // for at most n - got bytes, so nothing past the n-th byte is taken.
    std::size_t got = 0;
    const double end = bench::NowSeconds() + timeoutMs / 1000.0;
    char buffer[4096];
    while (got < n) {
        const int left = static_cast<int>((end - bench::NowSeconds()) * 1000);
        pollfd p{fd, POLLIN, 0};
        // The loop stops on the deadline, a poll error or timeout, or (below) a closed or failed
        // socket.
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        const ssize_t r = ::recv(fd, buffer, std::min(sizeof buffer, n - got), 0);
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Answer times (ms) of `scans` scans, one every 100 ms, by a fresh terminal.
std::vector<double> Scans(unsigned short port, int scans)
{
    std::vector<double> times;
    const int fd = Connect(port);
    if (fd < 0)
        return times;
    ReadSome(fd, 88, 5000);  // the greeting
    for (int i = 0; i < scans; ++i) {
        // The code of the only product in the file, ended by "\r" as Enter.
        const std::string scan = "7891000100103\r";
        const double t0 = bench::NowSeconds();
        ::send(fd, scan.data(), scan.size(), MSG_NOSIGNAL);
        // A short or late answer ends the scans, so the list comes back shorter and main counts
        // the run as failed.
        if (ReadSome(fd, 43, 10000) != 43)
            break;
        times.push_back((bench::NowSeconds() - t0) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    return times;
}

struct Junk {
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Connections that fail are skipped, so fds may hold fewer than asked; main prints the count
    // held. Non-blocking sockets keep one slow connection from stalling the loop.
    void Start(unsigned short port, int connections)
    {
        for (int i = 0; i < connections; ++i) {
            const int fd = Connect(port);
            if (fd < 0)
                continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds.push_back(fd);
        }
        // One thread drives every junk connection. It drains whatever the server sends back so
        // that neither side's buffers fill up.
        thread = std::thread([this] {
            // 30 bytes every 10 ms: 3 KB a second each. No Enter: junk.
            const std::string bytes(30, '5');
            char sink[4096];
            // The flag is checked once per round, so Stop waits at most one pass over the sockets
            // plus 10 ms.
            while (!stop) {
                for (int fd : fds) {
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Joins the thread before closing the descriptors, so the thread never sends on a closed one.
    void Stop()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::RaiseFileLimit();
    const std::string program = bench::ToolsBeside(argv[0]).program;
    const int junkConnections = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int scans = 30;

    char dirTemplate[] = "/tmp/durorido-floodbench.XXXXXX";
    const std::string shop = ::mkdtemp(dirTemplate);
    const unsigned short port = bench::FreePort();
    {
        // Binary mode keeps the "\r\n" as written.
        std::ofstream products(shop + "/produtos.txt", std::ios::binary);
        products << "7891000100103;Leite Integral 1L;R$ 4,99\r\n";
    }
    bench::PrepareShop(program, shop, port, shop + "/produtos.txt");
    const pid_t pid = bench::StartProgram(shop);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    bench::PrintMachine();
    std::printf("data: %d junk connections x 3 KB/s (digits, no Enter) on loopback; %d scans per run, one every 100 ms; "
                "load average at start %.2f\n\n",
                junkConnections, scans, bench::LoadAverage());
    std::vector<double> quietMedian, quietMax, floodMedian, floodMax;
    bool ok = true;
    // Each run takes the quiet scans first, then starts the junk, lets it run for two seconds and
    // takes the scans under junk.
    for (int run = 0; run < 3; ++run) {
        const std::vector<double> quiet = Scans(port, scans);
        Junk junk;
        junk.Start(port, junkConnections);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the junk at full rate
        const std::vector<double> flood = Scans(port, scans);
        // Read before Stop, which clears fds.
        const std::size_t held = junk.fds.size();
        junk.Stop();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (quiet.size() != std::size_t(scans) || flood.size() != std::size_t(scans))
            ok = false;
        quietMedian.push_back(bench::Median(quiet));
        quietMax.push_back(quiet.empty() ? 0 : *std::max_element(quiet.begin(), quiet.end()));
        floodMedian.push_back(bench::Median(flood));
        // A run with no answers counts as 0 when quiet but as 1e9 under junk, so missing answers
        // show up as a huge longest time.
        floodMax.push_back(flood.empty() ? 1e9 : *std::max_element(flood.begin(), flood.end()));
        std::printf("run %d: answers %zu/%d quiet, %zu/%d under junk (%zu junk connections held)\n", run + 1,
                    quiet.size(), scans, flood.size(), scans, held);
    }
    // Reads v[0], v[1] and v[2], so it expects exactly one figure per run, three in all.
    auto mmm = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", v[0], v[1], v[2]);
        return std::string(text);
    };
    std::printf("\n%-28s %-26s %-26s %8s   %s\n", "answer time (ms)", "under junk min/med/max", "no junk min/med/max",
                "ratio", "target");
    // Median of the junk runs' medians over that of the quiet runs. For example, 1.2 against 0.4
    // prints 3.0, and a quiet median of 0 prints 0.
    std::printf("%-28s %-26s %-26s %8.1f\n", "median of the run", mmm(floodMedian).c_str(), mmm(quietMedian).c_str(),
                bench::Median(quietMedian) > 0 ? bench::Median(floodMedian) / bench::Median(quietMedian) : 0);
    // The 100 ms target is printed only. The exit code depends on whether every scan got its
    // answer.
    std::printf("%-28s %-26s %-26s %8.1f   %s\n", "longest of the run", mmm(floodMax).c_str(), mmm(quietMax).c_str(),
                bench::Median(quietMax) > 0 ? bench::Median(floodMax) / bench::Median(quietMax) : 0,
                "longest under junk < 100 ms");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(shop);
    if (!ok)
        std::printf("some scans got no answer\n");
    return ok ? 0 : 1;
}
