// The whole server: the real DURorido program with a 1,000,000-product file
// and the load generator with 1, 100 and 1000 terminals, against the
// terminal link library's own echo program in the same run; and the
// program's resident memory idle and with the index.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BenchUtil.h"
#include "LinkEcho.h"
#include "LoadRun.h"
#include "ProductData.h"
#include "ProgramShop.h"

int main(int argc, char** argv)
{
    bench::RaiseFileLimit();  // a thousand terminals need a thousand descriptors
    const auto [program, loadgen] = bench::ToolsBeside(argv[0]);
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;

    char dirTemplate[] = "/tmp/durorido-programbench.XXXXXX";
    const std::string shop = ::mkdtemp(dirTemplate);
    const std::vector<std::string> codes = bench::GenerateProducts(shop + "/produtos.txt", count);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(shop + "/produtos.txt"));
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
    const long long idle = bench::StatusBytes(pid, "VmRSS:");

    bench::PrintMachine();
    std::printf("data: %zu products, %.1f MB TXT file; 2-line answers; %.0f s per run; loopback\n\n", count,
                fileBytes / 1e6, seconds);

    // The first scans load the index.
    const bench::Result warm = bench::RunLoad(loadgen, port, 1, shop + "/codigos.txt", 10, "--saudacao --consultas 5");
    const long long loaded = bench::StatusBytes(pid, "VmRSS:");

    bench::LinkEcho echo;
    echo.Start(0);
    std::printf("%-10s %-22s %12s %12s %8s   %s\n", "terminais", "measure", "DURorido", "link echo", "ratio", "target");
    bool ok = warm.ok;
    for (int terminals : {1, 100, 1000}) {
        // No terminal scans more than 200 times a second: faster, it would
        // pass the server's flood guard (4 KB a second) and be disconnected.
        const std::string pace = " --intervalo 5";
        const bench::Result ours =
            bench::RunLoad(loadgen, port, terminals, shop + "/codigos.txt", seconds, "--saudacao" + pace);
        const bench::Result base = bench::RunLoad(loadgen, echo.port(), terminals, shop + "/codigos.txt", seconds, pace);
        ok = ok && ours.ok && base.ok;
        std::printf("%-10d %-22s %9.1f us %9.1f us %8.2f   %s\n", terminals, "round trip, median", ours.median,
                    base.median, base.median > 0 ? ours.median / base.median : 0, "ratio < 3");
        std::printf("%-10s %-22s %9.1f us %9.1f us %8.2f\n", "", "round trip, p99", ours.p99, base.p99,
                    base.p99 > 0 ? ours.p99 / base.p99 : 0);
        std::printf("%-10s %-22s %12.0f %12.0f %8.2f   %s\n", "", "answers per second", ours.perSecond, base.perSecond,
                    base.perSecond > 0 ? ours.perSecond / base.perSecond : 0,
                    terminals == 100 ? ">= 10000 answers/s" : "");
    }
    std::printf("\nresident memory: idle %.1f MB (target < 60 MB), with the index %.1f MB (index and file %.1f MB)\n",
                idle / 1e6, loaded / 1e6, (loaded - idle) / 1e6);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(shop);
    if (!ok)
        std::printf("some runs reported failures: see the load generator's output\n");
    return ok ? 0 : 1;
}
