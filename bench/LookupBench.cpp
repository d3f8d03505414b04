// Product lookup benchmark: a generated TXT product file of N products
// (default 1,000,000, about 100 MB), measured against baselines of the same
// run: grep for one lookup, the freshness check's own system calls, cat
// for loading, the file's size for memory.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchUtil.h"
#include "ProductData.h"
#include "ProductFile.h"
#include "Ro_roz.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) {
        const bool found = LookupFind(argv[3], argv[2]);
        std::printf("%lld\n", found ? bench::ResidentBytes() : -1LL);
        return found ? 0 : 1;
    }
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    char tmpl[] = "/tmp/durorido-bench.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string path = dir + "/produtos.txt";
    if (::chdir(dir.c_str()) != 0)
        return 1;
    const std::vector<std::string> codes = bench::GenerateProducts(path, count);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));

    bench::PrintMachine();
    std::printf("data: %zu products, %.1f MB delimited TXT file\n\n", count, fileBytes / 1e6);

    // Memory: a fresh process that holds the index (the file's bytes included).
    long long childRss = -1;
    {
        const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --hold '" + path + "' " + codes.back();
        std::FILE* p = ::popen(command.c_str(), "r");
        if (p) {
            if (std::fscanf(p, "%lld", &childRss) != 1)
                childRss = -1;
            ::pclose(p);
        }
    }

    // Loading: a fresh index over the file in the page cache, against cat.
    std::vector<double> cat = bench::TimeCommandRuns("cat '" + path + "' > /dev/null", 3), load;
    for (double& t : cat)
        t *= 1e3;
    for (int i = 0; i < 3; ++i) {
        roroz::ProductFile file;
        roroz::Product product;
        const double t0 = bench::NowSeconds();
        file.Find(codes[0], path.c_str(), "ro_roz.ini", product);
        load.push_back((bench::NowSeconds() - t0) * 1e3);
    }

    // One lookup with a warm index (through the C interface, freshness check
    // included), against grep for a barcode near the end of the file.
    const std::string nearEnd = codes[codes.size() - codes.size() / 100 - 1];
    std::vector<double> grep = bench::TimeCommandRuns("grep -m1 -F '" + nearEnd + "' '" + path + "' > /dev/null", 3);
    for (double& t : grep)
        t *= 1e6;
    // Three rounds of random barcodes, each followed by a round of the
    // freshness check's system calls alone, timed the same way (both files'
    // stamps and the current directory's identity: the layout file's name
    // is relative to it), so that both sides see the same machine load.
    std::size_t found = 0;
    const int rounds = 3;
    const int lookups = 100000;
    std::mt19937_64 rng(42);
    LookupFind(nearEnd.c_str(), path.c_str());
    std::vector<double> lookupMedians, syscallMedians, differences, all, times;
    char buffer[256];
    for (int round = 0; round < rounds; ++round) {
        times.clear();
        for (int i = 0; i < lookups; ++i) {
            // The scanned code arrives in a buffer of its own, already in cache.
            char code[32];
            std::strcpy(code, codes[rng() % codes.size()].c_str());
            const double t0 = bench::NowSeconds();
            found += LookupFind(code, path.c_str());
            LookupGetDescription(buffer);
            times.push_back(bench::NowSeconds() - t0);
        }
        lookupMedians.push_back(bench::Median(times) * 1e6);
        all.insert(all.end(), times.begin(), times.end());
        struct stat st {};
        times.clear();
        for (int i = 0; i < lookups; ++i) {
            const double t0 = bench::NowSeconds();
            ::stat("ro_roz.ini", &st);
            ::stat(path.c_str(), &st);
            ::fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH);
            times.push_back(bench::NowSeconds() - t0);
        }
        syscallMedians.push_back(bench::Median(times) * 1e6);
        differences.push_back(lookupMedians.back() - syscallMedians.back());
    }

    std::printf("load average %.2f; lookup figures: min / median / max of %d rounds' medians (%d lookups each)\n\n",
                bench::LoadAverage(), rounds, lookups);
    std::printf("%-34s %-24s %-24s %8s %s\n", "measure", "ours", "baseline", "ratio", "target");
    std::printf("%-34s %-24s %-24s %8.0f %s\n", "lookup, warm index, us", bench::MinMedMax(lookupMedians, "%.3f").c_str(),
                bench::MinMedMax(grep, "%.0f").c_str(), bench::Median(grep) / bench::Median(lookupMedians),
                "grep -m1 -F near the end (3 runs)");
    std::printf("%-34s %-24s %-24s %8.2f %s\n", "lookup against its stamp checks, us",
                bench::MinMedMax(lookupMedians, "%.3f").c_str(), bench::MinMedMax(syscallMedians, "%.3f").c_str(),
                bench::Median(lookupMedians) / bench::Median(syscallMedians), "ours <= system calls + 0.5 us");
    std::printf("%-34s %-24s\n", "  lookup minus system calls, us", bench::MinMedMax(differences, "%+.3f").c_str());
    std::printf("%-34s %-24s %-24s %8.2f %s\n", "load / reload index, ms", bench::MinMedMax(load, "%.1f").c_str(),
                bench::MinMedMax(cat, "%.1f").c_str(), bench::Median(load) / bench::Median(cat),
                "ratio <= 5; cat file > /dev/null (3 runs)");
    std::printf("%-34s %10.1f MB %10.1f MB %10.2f %s\n", "resident memory holding the index", childRss / 1e6,
                fileBytes / 1e6, childRss / fileBytes, "ratio <= 1.5; file size");
    std::printf("lookups found: %zu of %d; p99 of all lookups %.3f us\n", found, rounds * lookups,
                bench::Percentile(all, 0.99) * 1e6);

    std::filesystem::remove_all(dir);
    return found == static_cast<std::size_t>(rounds * lookups) ? 0 : 1;
}
