// Answers while the product file changes: the real DURorido program, 100
// terminals scanning 10 times a second each (the load generator), the
// product file replaced by rename every 2 seconds, against the same load
// with the file left alone, measured in the same run. 1,000,000 products by
// default, and 5,000,000 when asked (argument). Three runs of each; min /
// median / max of each run's p99 and longest answer.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchUtil.h"
#include "ProgramShop.h"
#include "LoadRun.h"
#include "ProductData.h"

using bench::MinMedMax;

int main(int argc, char** argv)
{
    // Line buffering makes each run's line appear as it ends, even when standard output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::RaiseFileLimit();
    const auto [program, loadgen] = bench::ToolsBeside(argv[0]);
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const double seconds = 10;

    char dirTemplate[] = "/tmp/durorido-reloadbench.XXXXXX";
    const std::string shop = ::mkdtemp(dirTemplate);
    const std::string file = shop + "/produtos.txt";
    // Two identical copies; the served name starts as a hard link to a.txt, so the renamer can
    // later put the other copy in its place without copying bytes.
    const std::vector<std::string> codes = bench::GenerateProducts(shop + "/a.txt", count);
    std::filesystem::copy_file(shop + "/a.txt", shop + "/b.txt");
    std::filesystem::create_hard_link(shop + "/a.txt", file);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(file));
    {
        std::ofstream out(shop + "/codigos.txt");
        // Takes every (count / 1000 + 1)-th code: for 1,000,000 products the step is 1001, which
        // gives 1000 codes.
        for (std::size_t i = 0; i < codes.size(); i += codes.size() / 1000 + 1)
            out << codes[i] << "\n";
    }
    const unsigned short port = bench::FreePort();
    bench::PrepareShop(program, shop, port, file);
    // Started without waiting for the port, so the time to the first answer is counted from the
    // launch.
    const pid_t pid = bench::StartProgram(shop);
    // The first answer after start: the program loads the index at
    // start-up, so it is ready before a shopper scans; a terminal that
    // connects at once waits for that load.
    const double started = bench::NowSeconds();
    double firstAnswer = -1;
    // At most 600 tries; a refused connection waits 20 ms, while a connection that gets no full
    // answer retries at once.
    for (int i = 0; i < 600 && firstAnswer < 0; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // A code from the middle of the file, ended by the 13 that triggers an answer.
            const std::string scan = codes[codes.size() / 2] + "\r";
            ::send(fd, scan.data(), scan.size(), MSG_NOSIGNAL);
            // The greeting (88 bytes) comes 2 s after the connection; the
            // answer (43) first.
            char buffer[256];
            std::size_t got = 0;
            // Reads until the 43 bytes of one answer have arrived, or until the peer closes or the
            // read fails.
            while (got < 43) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            if (got >= 43)
                firstAnswer = bench::NowSeconds() - started;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    }
    // A short run before measuring; the resident memory read just after it is the program's with
    // the index loaded.
    const bench::Result warm = bench::RunLoad(loadgen, port, 1, shop + "/codigos.txt", 2, "--saudacao --consultas 3");
    const long long idleRss = bench::StatusBytes(pid, "VmRSS:");

    bench::PrintMachine();
    std::printf("data: %zu products, %.1f MB TXT file; 100 terminals x 10 scans/s, %.0f s per run; a new file put in "
                "place by rename every 2 s; load average at start %.2f\n\n",
                count, fileBytes / 1e6, seconds, bench::LoadAverage());
    bool ok = true;
    if (!warm.ok)
        std::printf("warming up: the load generator reported failures\n");
    std::vector<double> quietP99, quietMax, reloadP99, reloadMax;
    for (int run = 0; run < 3; ++run) {
        // Each run measures the undisturbed load first and then the same load with renames, back
        // to back, so both see the same machine state; an interval of 100 ms gives each terminal
        // 10 scans a second.
        const bench::Result quiet = bench::RunLoad(loadgen, port, 100, shop + "/codigos.txt", seconds, "--saudacao --intervalo 100");
        // Atomic because the renamer thread reads it while main sets it.
        std::atomic<bool> stop{false};
        std::thread renamer([&] {
            bool useB = true;
            while (!stop) {
                // The 2 s wait is cut into 100 ms slices so the thread notices stop within one
                // slice instead of a full period.
                for (int i = 0; i < 20 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (stop)
                    break;
                // The other copy, under a new name, renamed over the file.
                std::filesystem::remove(shop + "/novo.txt");
                // Links one of the two copies under a temporary name, alternating and starting
                // with b.txt in each run; create_hard_link fails on an existing target, hence the
                // remove just before.
                std::filesystem::create_hard_link(shop + (useB ? "/b.txt" : "/a.txt"), shop + "/novo.txt");
                // rename replaces the served name in one step, so the program finds either the old
                // file or the new one, never a missing or half-written file.
                std::filesystem::rename(shop + "/novo.txt", file);
                useB = !useB;
            }
        });
        const bench::Result reloading =
            bench::RunLoad(loadgen, port, 100, shop + "/codigos.txt", seconds, "--saudacao --intervalo 100");
        // Set only after the reloading run returns, so renames go on for its whole duration.
        stop = true;
        renamer.join();
        ok = ok && quiet.ok && reloading.ok;
        // The load generator reports microseconds; dividing by 1000 gives milliseconds.
        quietP99.push_back(quiet.p99 / 1000);
        quietMax.push_back(quiet.max / 1000);
        reloadP99.push_back(reloading.p99 / 1000);
        reloadMax.push_back(reloading.max / 1000);
        std::printf("run %d: %.0f answers/s with reloads, %.0f without%s\n", run + 1, reloading.perSecond,
                    quiet.perSecond, quiet.ok && reloading.ok ? "" : " (the load generator reported failures)");
    }
    std::printf("\n%-24s %-26s %-26s %s\n", "answer time (ms)", "with reloads min/med/max", "file left alone",
                "target");
    std::printf("%-24s %-26s %-26s\n", "p99 of the run", MinMedMax(reloadP99).c_str(), MinMedMax(quietP99).c_str());
    std::printf("%-24s %-26s %-26s longest with reloads <= 3 x p99 without\n", "longest of the run",
                MinMedMax(reloadMax).c_str(), MinMedMax(quietMax).c_str());
    // With three runs, index 1 after sorting is the median.
    std::sort(reloadMax.begin(), reloadMax.end());
    std::sort(quietP99.begin(), quietP99.end());
    std::printf("ratio, medians: longest with reloads / p99 without = %.2f\n", reloadMax[1] / quietP99[1]);
    // VmHWM is the highest resident size the process has reached, so it covers every reload of all
    // three runs.
    const long long peak = bench::StatusBytes(pid, "VmHWM:");
    std::printf("\nfirst answer after the program's start (index loaded at start-up, a terminal scanning at once): "
                "%.0f ms\n", firstAnswer * 1000);
    std::printf("resident memory: with the index %.1f MB (%.2f x the file), peak during the reloads %.1f MB (%.2f x the "
                "file; target <= 2.5)\n",
                idleRss / 1e6, idleRss / fileBytes, peak / 1e6, peak / fileBytes);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(shop);
    if (!ok)
        std::printf("some runs reported failures: see the load generator's output\n");
    return ok ? 0 : 1;
}
