// Capacity of the real DURorido program: the offered load (terminals x scans
// a second) rises step by step until the 99th-percentile answer passes
// 50 ms; the answers per second at that step are the capacity. The terminal
// link library's echo program takes the same steps in the same run.
//
// Each terminal scans every 30 ms (33 scans a second, 470 bytes a second),
// under the rate above which the link library reads a connection only as
// its input budget allows: the load rises by terminals, so that the flood
// guard never throttles it and nothing in the program is changed for the
// benchmark. The load generator is closed-loop (a terminal scans again only
// after its answer), so answers per second below the offered load mean the
// server, or the load generator sharing its cores, could not keep up.
// Three ladders; min / median / max of the capacity.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchUtil.h"
#include "LinkEcho.h"
#include "LoadRun.h"
#include "ProductData.h"
#include "ProgramShop.h"

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::RaiseFileLimit();
    const auto [program, loadgen] = bench::ToolsBeside(argv[0]);
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const double seconds = 3;
    constexpr int kIntervalMs = 30;
    constexpr double kLimitUs = 50000;
    const std::vector<int> steps = {150, 300, 600, 800, 1000, 1200, 1600, 2400, 3600};

    char dirTemplate[] = "/tmp/durorido-capacitybench.XXXXXX";
    const std::string shop = ::mkdtemp(dirTemplate);
    const std::vector<std::string> codes = bench::GenerateProducts(shop + "/produtos.txt", count);
    {
        std::ofstream out(shop + "/codigos.txt");
        for (std::size_t i = 0; i < codes.size(); i += codes.size() / 1000 + 1)
            out << codes[i] << "\n";
    }
    const unsigned short port = bench::FreePort();
    bench::PrepareShop(program, shop, port, shop + "/produtos.txt");
    const pid_t pid = bench::StartServing(shop, port);
    if (pid < 0)
        return 1;
    const bench::Result warm = bench::RunLoad(loadgen, port, 1, shop + "/codigos.txt", 10, "--saudacao --consultas 5");
    bench::LinkEcho echo;
    echo.Start(0);

    bench::PrintMachine();
    std::printf("data: %zu products; each terminal scans every %d ms; %.0f s per step; loopback, load generator on the "
                "same cores; load average at start %.2f\n\n",
                count, kIntervalMs, seconds, bench::LoadAverage());
    bool ok = warm.ok;
    const std::string pace = " --intervalo " + std::to_string(kIntervalMs);
    std::vector<double> capacity, echoAtCapacity;
    for (int ladder = 0; ladder < 3; ++ladder) {
        std::printf("ladder %d\n%-10s %-10s %14s %12s %14s %12s\n", ladder + 1, "terminais", "offered/s", "DURorido ans/s",
                    "p99 ms", "echo ans/s", "echo p99 ms");
        bool reached = false;
        for (int terminals : steps) {
            const bench::Result ours =
                bench::RunLoad(loadgen, port, terminals, shop + "/codigos.txt", seconds, "--saudacao" + pace);
            const bench::Result base = bench::RunLoad(loadgen, echo.port(), terminals, shop + "/codigos.txt", seconds, pace);
            std::printf("%-10d %-10d %14.0f %12.1f %14.0f %12.1f%s\n", terminals, terminals * 1000 / kIntervalMs,
                        ours.perSecond, ours.p99 / 1000, base.perSecond, base.p99 / 1000,
                        ours.ok && base.ok ? "" : "  (failures reported)");
            if (ours.p99 > kLimitUs) {
                capacity.push_back(ours.perSecond);
                echoAtCapacity.push_back(base.perSecond);
                reached = true;
                break;
            }
            ok = ok && ours.ok && base.ok;
        }
        if (!reached)
            std::printf("p99 stayed under 50 ms up to the last step: no capacity found (raise the steps)\n");
        std::printf("\n");
    }
    if (!capacity.empty()) {
        std::printf("capacity (answers/s at the first step whose p99 passes 50 ms), min / median / max of %zu ladders:\n",
                    capacity.size());
        std::printf("  DURorido %s, link echo at the same steps %s\n", bench::MinMedMax(capacity, "%.0f").c_str(),
                    bench::MinMedMax(echoAtCapacity, "%.0f").c_str());
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(shop);
    return ok && !capacity.empty() ? 0 : 1;
}
