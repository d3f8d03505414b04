// Export benchmark: the database access library exports a generated table of
// 1,000,000 products to the TXT product file, against each database's own
// command-line dump of the same columns in the same run; and its peak
// memory for 1,000,000 rows against 100,000 rows. Both sides are timed as
// whole processes (start, connect, export, exit), three runs each. Needs
// the throwaway servers that scripts/bench.sh starts (DURORIDO_TEST_*).
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "BenchUtil.h"
#include "Sq_access.h"

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

long long PeakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return -1;
}

// In a fresh process: connect, map, export; prints its peak memory.
int ExportChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --export TYPE DATABASE PORT PASSWORD TABLE PATH
    DbSetParam(0, argv[2]);
    DbSetParam(1, "durorido");
    DbSetParam(2, argv[5]);
    DbSetParam(3, argv[3]);
    DbSetParam(4, argv[4]);
    DbSetParam(5, "127.0.0.1");
    DbSetParam(6, argv[6]);
    if (DbConnect() != 0) {
        std::printf("connect failed\n");
        return 1;
    }
    char status[256];
    DbSetFieldMap(0, status, "codigo", "descricao", "preco", "", "");
    const bool ok = DbExportTxt(";", argv[7], status) != 0;
    std::printf("%lld %s\n", PeakResidentBytes(), status);
    DbDisconnect();
    DbShutdown();
    return ok ? 0 : 1;
}

struct Run {
    std::vector<double> seconds;  // whole process, one per run
    long long peak = -1;          // the largest of the runs
    bool ok = true;
};

Run Export(const std::string& type, const std::string& database, const std::string& port, const std::string& password,
           const std::string& table, const std::string& path)
{
    const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --export " + type + " '" + database +
                                "' '" + port + "' '" + password + "' " + table + " '" + path + "'";
    Run run;
    for (int i = 0; i < 3; ++i) {
        const double t0 = bench::NowSeconds();
        std::FILE* p = ::popen(command.c_str(), "r");
        long long peak = -1;
        char text[256] = "";
        const bool read = std::fscanf(p, "%lld %255[^\n]", &peak, text) >= 1;
        const bool exited = ::pclose(p) == 0;
        run.seconds.push_back(bench::NowSeconds() - t0);
        run.peak = std::max(run.peak, peak);
        if (!read || !exited) {
            std::fprintf(stderr, "export failed: %s\n", text);
            run.ok = false;
        }
    }
    return run;
}

double Median(const std::vector<double>& v)
{
    return bench::Median(v);
}

void PrintTimes(const char* database, const Run& ours, const std::vector<double>& base, const char* baseline)
{
    std::printf("%-12s %-26s %-22s %-22s %6.2f   <= 1.3; %s\n", database, "whole process, s",
                bench::MinMedMax(ours.seconds, "%.2f").c_str(), bench::MinMedMax(base, "%.2f").c_str(),
                Median(ours.seconds) / Median(base), baseline);
}

bool Sh(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "--export") == 0)
        return ExportChild(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (Env("DURORIDO_TEST_PG_PORT").empty()) {
        std::fprintf(stderr, "Run through scripts/bench.sh export (it starts the databases).\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/durorido-exportbench.XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string pgPort = Env("DURORIDO_TEST_PG_PORT"), pgPass = Env("DURORIDO_TEST_PG_PASSWORD");
    const std::string myPort = Env("DURORIDO_TEST_MYSQL_PORT"), myPass = Env("DURORIDO_TEST_MYSQL_PASSWORD");
    const std::string psql = "PGPASSWORD='" + pgPass + "' psql -q -h 127.0.0.1 -p " + pgPort + " -U durorido -d loja";
    const std::string mariadb = "mariadb -h 127.0.0.1 -P " + myPort + " -u durorido -p'" + myPass + "' loja";
    const std::string sqliteDb = dir + "/loja.db";
    const std::string columns = "codigo, descricao, preco";
    auto make = [&](long n) {
        return "SELECT lpad((7890000000000 + g)::text, 13, '0') AS codigo, 'Produto ' || g || ' Caf\xC3\xA9 Pil\xC3\xA3o 500g' AS descricao, "
               "((g % 100000) / 100.0)::numeric(12,2) AS preco FROM generate_series(1, " + std::to_string(n) + ") g";
    };
    std::printf("preparing %ld and %ld rows in PostgreSQL, MariaDB and SQLite...\n", rows, rows / 10);
    bool ok = Sh(psql + " -c \"DROP TABLE IF EXISTS bench_big, bench_small; CREATE TABLE bench_big AS " + make(rows) +
                 "; CREATE TABLE bench_small AS " + make(rows / 10) + "\"");
    ok = ok && Sh(mariadb + " -e \"DROP TABLE IF EXISTS bench_big; CREATE TABLE bench_big (codigo varchar(20), "
                            "descricao varchar(100), preco decimal(12,2)); INSERT INTO bench_big SELECT "
                            "lpad(7890000000000 + seq, 13, '0'), concat('Produto ', seq, ' Café Pilão 500g'), "
                            "(seq % 100000) / 100.0 FROM seq_1_to_" + std::to_string(rows) + "\"");
    ok = ok && Sh("sqlite3 '" + sqliteDb + "' \"CREATE TABLE bench_big (codigo text, descricao text, preco decimal(12,2)); "
                  "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " + std::to_string(rows) +
                  ") INSERT INTO bench_big SELECT printf('%013d', 7890000000000 + n), 'Produto ' || n || ' Café Pilão 500g', "
                  "(n % 100000) / 100.0 FROM g\"");
    if (!ok) {
        std::fprintf(stderr, "could not prepare the tables\n");
        return 1;
    }

    bench::PrintMachine();
    std::printf("data: %ld products (3 columns, numeric price), and %ld for the memory comparison; load average %.2f\n\n",
                rows, rows / 10, bench::LoadAverage());
    std::printf("%-12s %-26s %-22s %-22s %6s   %s\n", "database", "measure", "ours min/med/max",
                "client min/med/max", "ratio", "target (ratio of medians); client");

    const std::string out = dir + "/produtos.txt";
    const Run pg = Export("0", "loja", pgPort, pgPass, "bench_big", out);
    const std::vector<double> pgBase = bench::TimeCommandRuns(
        psql + " -c \"\\copy (SELECT " + columns + " FROM bench_big) to '" + dir + "/psql.txt' with (format text, delimiter ';')\"", 3);
    PrintTimes("PostgreSQL", pg, pgBase, "psql \\copy");
    const Run small = Export("0", "loja", pgPort, pgPass, "bench_small", dir + "/small.txt");
    std::printf("%-12s %-26s %9.1f MB %9.1f MB %+8.1f   %s\n", "PostgreSQL", "peak memory, big vs small", pg.peak / 1e6,
                small.peak / 1e6, (pg.peak - small.peak) / 1e6, "at most 20 MB more (MB shown)");

    const Run my = Export("1", "loja", myPort, myPass, "bench_big", out);
    const std::vector<double> myBase = bench::TimeCommandRuns(
        mariadb + " -N -B -e \"SELECT " + columns + " FROM bench_big\" > '" + dir + "/mariadb.txt'", 3);
    PrintTimes("MariaDB", my, myBase, "mariadb -N -B");
    std::printf("%-12s %-26s %9.1f MB\n", "MariaDB", "peak memory", my.peak / 1e6);

    const Run lite = Export("2", sqliteDb, "", "", "bench_big", out);
    const std::vector<double> liteBase = bench::TimeCommandRuns(
        "sqlite3 -separator ';' '" + sqliteDb + "' \"SELECT " + columns + " FROM bench_big\" > '" + dir + "/sqlite.txt'", 3);
    PrintTimes("SQLite", lite, liteBase, "sqlite3 -separator ';'");
    std::printf("%-12s %-26s %9.1f MB\n", "SQLite", "peak memory", lite.peak / 1e6);

    Sh(psql + " -c 'DROP TABLE bench_big, bench_small'");
    Sh(mariadb + " -e 'DROP TABLE bench_big'");
    std::filesystem::remove_all(dir);
    return (pg.ok && small.ok && my.ok && lite.ok) ? 0 : 1;
}
