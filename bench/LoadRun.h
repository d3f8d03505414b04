// Runs the load generator (tools/terminal) against a server and reads
// the figures it prints.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

struct Result {
    double perSecond = 0, median = 0, p99 = 0, max = 0;
    bool ok = false;
};

// Runs the load generator and reads its figures; extra is more options.
inline Result RunLoad(const std::string& loadgen, unsigned short port, int terminals, const std::string& codes,
                      double seconds, const std::string& extra = "")
{
    const std::string command = "'" + loadgen + "' --porta " + std::to_string(port) + " --terminais " +
                                std::to_string(terminals) + " --codigos '" + codes + "' --duracao " +
                                std::to_string(seconds) + " " + extra + " 2>&1";
    Result r;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    char line[512];
    long answers = 0;
    double elapsed = 0;
    int term = 0;
    while (std::fgets(line, sizeof line, p)) {
        std::sscanf(line, "terminais %d, respostas %ld em %lf s: %lf respostas/s", &term, &answers, &elapsed, &r.perSecond);
        std::sscanf(line, "ida e volta (us): mediana %lf, p99 %lf, maximo %lf", &r.median, &r.p99, &r.max);
    }
    r.ok = ::pclose(p) == 0;
    return r;
}


}  // namespace bench
