// Product lookup benchmark: a generated TXT product file of N products
// (default 1,000,000, about 100 MB), measured against baselines of the same
// run: grep for one lookup, cat for loading, the file's size for memory.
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

namespace {

}  // namespace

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
    const double cat = bench::TimeCommand("cat '" + path + "' > /dev/null", 5);
    double load = 1e300;
    for (int i = 0; i < 5; ++i) {
        roroz::ProductFile file;
        roroz::Product product;
        const double t0 = bench::NowSeconds();
        file.Find(codes[0], path.c_str(), "ro_roz.ini", product);
        load = std::min(load, bench::NowSeconds() - t0);
    }

    // One lookup with a warm index (through the C interface, freshness check
    // included), against grep for a barcode near the end of the file.
    const std::string nearEnd = codes[codes.size() - codes.size() / 100 - 1];
    const double grep = bench::TimeCommand("grep -m1 -F '" + nearEnd + "' '" + path + "' > /dev/null", 5);
    // Median of each of three rounds of random barcodes; the best round
    // counts, as the best run does for the baselines.
    std::size_t found = 0;
    const int rounds = 3;
    const int lookups = 100000;
    auto timeLookups = [&](const std::string& name) {
        LookupFind(nearEnd.c_str(), name.c_str());
        std::mt19937_64 rng(42);
        double best = 1e300;
        std::vector<double> all, times;
        char buffer[256];
        for (int round = 0; round < rounds; ++round) {
            times.clear();
            for (int i = 0; i < lookups; ++i) {
                // The scanned code arrives in a buffer of its own, already in cache.
                char code[32];
                std::strcpy(code, codes[rng() % codes.size()].c_str());
                const double t0 = bench::NowSeconds();
                found += LookupFind(code, name.c_str());
                LookupGetDescription(buffer);
                times.push_back(bench::NowSeconds() - t0);
            }
            best = std::min(best, bench::Median(times));
            all.insert(all.end(), times.begin(), times.end());
        }
        return std::pair{best, all};
    };
    const auto [lookup, times] = timeLookups(path);
    // The freshness check's system calls alone, timed the same way: both
    // files' stamps and the current directory's identity (the layout file's
    // name is relative to it).
    double syscalls = 1e300;
    {
        struct stat st {};
        std::vector<double> each;
        for (int round = 0; round < rounds; ++round) {
            each.clear();
            for (int i = 0; i < lookups; ++i) {
                const double t0 = bench::NowSeconds();
                ::stat("ro_roz.ini", &st);
                ::stat(path.c_str(), &st);
                ::fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH);
                each.push_back(bench::NowSeconds() - t0);
            }
            syscalls = std::min(syscalls, bench::Median(each));
        }
    }

    std::printf("%-34s %12s %12s %10s %s\n", "measure", "ours", "baseline", "ratio", "target");
    std::printf("%-34s %10.3f us %10.1f us %10.0f %s\n", "lookup, warm index (median)", lookup * 1e6, grep * 1e6,
                grep / lookup, "grep -m1 -F near the end");
    std::printf("%-34s %10.3f us %10.3f us %10.2f %s\n", "lookup against its stamp checks", lookup * 1e6,
                syscalls * 1e6, lookup / syscalls, "ours <= system calls + 0.5 us");
    std::printf("%-34s %10.1f ms %10.1f ms %10.2f %s\n", "load / reload index", load * 1e3, cat * 1e3, load / cat,
                "ratio <= 5; cat file > /dev/null");
    std::printf("%-34s %10.1f MB %10.1f MB %10.2f %s\n", "resident memory holding the index", childRss / 1e6,
                fileBytes / 1e6, childRss / fileBytes, "ratio <= 1.5; file size");
    std::printf("lookups found: %zu of %d; median of all rounds %.3f us, p99 %.3f us; lookup minus its system calls "
                "%+.3f us\n",
                found, rounds * lookups, bench::Median(std::vector<double>(times)) * 1e6,
                bench::Percentile(std::vector<double>(times), 0.99) * 1e6, (lookup - syscalls) * 1e6);

    std::filesystem::remove_all(dir);
    return found == static_cast<std::size_t>(rounds * lookups) ? 0 : 1;
}
