// Export benchmark: the database access library exports a generated table of
// 1,000,000 products to the TXT product file, against each database's own
// command-line dump of the same columns in the same run; and its peak
// memory for 1,000,000 rows against 100,000 rows. Both sides are timed as
// whole processes (start, connect, export, exit), three runs each. Needs
// the throwaway servers that scripts/bench.sh starts (DURORIDO_TEST_*).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "BenchUtil.h"
#include "Sq_access.h"

namespace {

// Returns an empty string when the variable is unset, so callers test for emptiness rather than
// for null; an empty Firebird port is what leaves Firebird out below.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Reads the VmHWM line, the process's resident high-water mark, which is given in kB. For example,
// "VmHWM:   20480 kB" gives atoll("   20480 kB") = 20480, times 1024 = 20,971,520 bytes. Returns
// -1 when the line is absent.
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
int ExportChild(int, char** argv)
{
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
    // Filled by the library with a message. It is printed after the peak on the one line that
    // Export's fscanf parses.
    char status[256];
    // Firebird keeps unquoted column names in capitals.
    const bool capitals = std::strcmp(argv[2], "3") == 0;
    DbSetFieldMap(0, status, capitals ? "CODIGO" : "codigo", capitals ? "DESCRICAO" : "descricao",
                  capitals ? "PRECO" : "preco", "", "");
    // A nonzero result counts as success. The peak is read only after this call, so it covers the
    // whole export.
    const bool ok = DbExportTxt(";", argv[7], status) != 0;
    // This line is the child's only output, "PEAK STATUS", and it must come out as one line.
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

// Runs this same executable through /proc/PID/exe in a fresh process for each run. Each run's peak
// then starts from nothing, and the time covers start, connect, export and exit. Every argument
// except the type and the table is single-quoted for the shell.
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
        // Success needs at least the peak. The status text is read up to 255 characters, which
        // fits the 256-byte buffer with its terminator.
        const bool read = std::fscanf(p, "%lld %255[^\n]", &peak, text) >= 1;
        // pclose gives 0 only when the child exited with status 0.
        const bool exited = ::pclose(p) == 0;
        run.seconds.push_back(bench::NowSeconds() - t0);
        // A run that printed nothing leaves the peak at -1, which max passes over in favour of any
        // real figure.
        run.peak = std::max(run.peak, peak);
        if (!read || !exited) {
            std::fprintf(stderr, "export failed: %s\n", text);
            run.ok = false;
        }
    }
    return run;
}

// The ratio is our median over the client's median. For example, 1.30 s against 1.00 s prints
// 1.30. The "<= 1.3" target is printed, not checked.
void PrintTimes(const char* database, const Run& ours, const std::vector<double>& base, const char* baseline)
{
    std::printf("%-12s %-26s %-22s %-22s %6.2f   <= 1.3; %s\n", database, "whole process, s",
                bench::MinMedMax(ours.seconds, "%.2f").c_str(), bench::MinMedMax(base, "%.2f").c_str(),
                bench::Median(ours.seconds) / bench::Median(base), baseline);
}

// True only when the shell reports exit status 0.
bool Sh(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

}  // namespace

// One database of the benchmark: how to fill its tables and how its own
// command-line client dumps one.
struct Database {
    const char* name;
    const char* type;  // parameter 0
    std::string database, port, password;
    // Creates and fills the named table with the given number of rows, and reports whether the
    // shell command succeeded.
    std::function<bool(long rows, const std::string& table)> prepare;
    // Builds the client's dump command line without running it, so main can time it with
    // TimeCommandRuns.
    std::function<std::string(const std::string& table, const std::string& out)> client;
    const char* clientName;
};

int main(int argc, char** argv)
{
    // Child mode needs exactly seven arguments after the program name, as Export passes them.
    if (argc == 8 && std::strcmp(argv[1], "--export") == 0)
        return ExportChild(argc, argv);
    // The small table gets rows / 10. The default 1,000,000 gives 100,000.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    // The PostgreSQL port is the sign that scripts/bench.sh started the servers.
    if (Env("DURORIDO_TEST_PG_PORT").empty()) {
        std::fprintf(stderr, "Run through scripts/bench.sh export (it starts the databases).\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/durorido-exportbench.XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string pgPort = Env("DURORIDO_TEST_PG_PORT"), pgPass = Env("DURORIDO_TEST_PG_PASSWORD");
    const std::string myPort = Env("DURORIDO_TEST_MYSQL_PORT"), myPass = Env("DURORIDO_TEST_MYSQL_PASSWORD");
    const std::string fbPort = Env("DURORIDO_TEST_FB_PORT"), fbPass = Env("DURORIDO_TEST_FB_PASSWORD");
    const std::string psql = "PGPASSWORD='" + pgPass + "' psql -q -h 127.0.0.1 -p " + pgPort + " -U durorido -d loja";
    const std::string mariadb = "mariadb -h 127.0.0.1 -P " + myPort + " -u durorido -p'" + myPass + "' loja";
    const std::string isql = "isql-fb -q -ch UTF8 -user durorido -password '" + fbPass + "' 127.0.0.1/" + fbPort + ":loja";
    const std::string sqliteDb = dir + "/loja.db";
    const std::string columns = "codigo, descricao, preco";
    // Writes a script into the temporary folder and returns its path, for isql-fb's -i option.
    auto sqlFile = [&](const std::string& name, const std::string& sql) {
        std::ofstream(dir + "/" + name) << sql;
        return dir + "/" + name;
    };

    std::vector<Database> databases = {
        {"PostgreSQL", "0", "loja", pgPort, pgPass,
         [&](long n, const std::string& table) {
             // Codes are 13-digit and zero-padded: g = 1 gives 7890000000001. Prices are (g %
             // 100000) / 100, so g = 12345 costs 123.45. Descriptions carry non-ASCII UTF-8 bytes.
             return Sh(psql + " -c \"DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " AS SELECT lpad((7890000000000 + g)::text, 13, '0') AS codigo, 'Produto ' || g || "
                       "' Caf\xC3\xA9 Pil\xC3\xA3o 500g' AS descricao, ((g % 100000) / 100.0)::numeric(12,2) AS preco "
                       "FROM generate_series(1, " + std::to_string(n) + ") g\"");
         },
         [&](const std::string& table, const std::string& out) {
             // \copy writes the file on the client side, in text format with ';' between columns.
             return psql + " -c \"\\copy (SELECT " + columns + " FROM " + table + ") to '" + out +
                    "' with (format text, delimiter ';')\"";
         },
         "psql \\copy"},
        {"MariaDB", "1", "loja", myPort, myPass,
         [&](long n, const std::string& table) {
             // MariaDB's sequence engine table seq_1_to_N supplies the numbers 1 to N without a
             // loop.
             return Sh(mariadb + " -e \"DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (codigo varchar(20), descricao varchar(100), preco decimal(12,2)); INSERT INTO " + table +
                       " SELECT lpad(7890000000000 + seq, 13, '0'), concat('Produto ', seq, ' Caf\xC3\xA9 Pil\xC3\xA3o 500g'), "
                       "(seq % 100000) / 100.0 FROM seq_1_to_" + std::to_string(n) + "\"");
         },
         [&](const std::string& table, const std::string& out) {
             // --batch -N writes tab-separated rows without the column-name row.
             return mariadb + " --batch -N -e \"SELECT " + columns + " FROM " + table + "\" > '" + out + "'";
         },
         "mariadb --batch"},
        {"SQLite", "2", sqliteDb, "", "",
         [&](long n, const std::string& table) {
             // The recursive CTE counts 1 to n, and printf('%013d') pads the codes as lpad does
             // elsewhere.
             return Sh("sqlite3 '" + sqliteDb + "' \"DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (codigo text, descricao text, preco decimal(12,2)); WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL "
                       "SELECT n + 1 FROM g WHERE n < " + std::to_string(n) + ") INSERT INTO " + table +
                       " SELECT printf('%013d', 7890000000000 + n), 'Produto ' || n || ' Caf\xC3\xA9 Pil\xC3\xA3o 500g', "
                       "(n % 100000) / 100.0 FROM g\"");
         },
         [&](const std::string& table, const std::string& out) {
             return "sqlite3 -separator ';' '" + sqliteDb + "' \"SELECT " + columns + " FROM " + table + "\" > '" + out + "'";
         },
         "sqlite3 -separator ';'"},
    };
    // Firebird takes part only when its port is set.
    if (!fbPort.empty()) {
        databases.push_back(
            {"Firebird", "3", "loja", fbPort, fbPass,
             [&](long n, const std::string& table) {
                 // Recursion stops at 1024 levels: a thousand times a thousand.
                 const std::string sql =
                     "RECREATE TABLE " + table + " (codigo varchar(20), descricao varchar(100), preco numeric(12,2));\n"
                     "COMMIT;\n"
                     "INSERT INTO " + table + " WITH RECURSIVE d(n) AS (SELECT 0 FROM rdb$database UNION ALL "
                     "SELECT n + 1 FROM d WHERE n < 999) SELECT lpad(cast(7890000000001 + a.n * 1000 + b.n AS varchar(20)), "
                     "13, '0'), 'Produto ' || (a.n * 1000 + b.n + 1) || ' Caf\xC3\xA9 Pil\xC3\xA3o 500g', "
                     "mod(a.n * 1000 + b.n + 1, 100000) / 100.0 FROM d a CROSS JOIN d b WHERE a.n * 1000 + b.n < " +
                     std::to_string(n) + ";\nCOMMIT;\n";
                 // The script runs as a file because it holds several statements, each ended by
                 // COMMIT. With d giving 0 to 999, the cross join yields up to 1,000,000 numbers a
                 // * 1000 + b, cut to those below n.
                 return Sh(isql + " -i '" + sqlFile("fill-" + table + ".sql", sql) + "'");
             },
             [&](const std::string& table, const std::string& out) {
                 // SET HEADING OFF drops the column headers, and -o sends the rows to the output
                 // file.
                 return isql + " -i '" + sqlFile("dump-" + table + ".sql", "SET HEADING OFF;\nSELECT " + columns +
                                                                                " FROM " + table + ";\n") +
                        "' -o '" + out + "'";
             },
             "isql-fb"});
    }

    std::printf("preparing %ld and %ld rows in each database...\n", rows, rows / 10);
    for (const Database& d : databases) {
        // Both tables of every database are filled before any timing. One failure ends the
        // benchmark with status 1.
        if (!d.prepare(rows, "bench_big") || !d.prepare(rows / 10, "bench_small")) {
            std::fprintf(stderr, "could not prepare the tables of %s\n", d.name);
            return 1;
        }
    }

    bench::PrintMachine();
    std::printf("data: %ld products (3 columns, numeric price), and %ld for the memory comparison; load average %.2f\n\n",
                rows, rows / 10, bench::LoadAverage());
    std::printf("%-12s %-26s %-22s %-22s %6s   %s\n", "database", "measure", "ours min/med/max",
                "client min/med/max", "ratio", "target (ratio of medians); client");
    bool ok = true;
    const std::string out = dir + "/produtos.txt";
    // For each database: three exports of the big table, three client dumps of it into their own
    // file, then three exports of the small table for the memory comparison.
    for (const Database& d : databases) {
        const Run big = Export(d.type, d.database, d.port, d.password, "bench_big", out);
        const std::vector<double> base = bench::TimeCommandRuns(d.client("bench_big", dir + "/client.txt"), 3);
        PrintTimes(d.name, big, base, d.clientName);
        const Run small = Export(d.type, d.database, d.port, d.password, "bench_small", dir + "/small.txt");
        // The last figure is big minus small in MB. For example, 30.0 MB against 25.0 MB prints
        // +5.0, against the target of at most 20 MB more.
        std::printf("%-12s %-26s %9.1f MB %9.1f MB %+8.1f   %s\n", d.name, "peak memory, big vs small", big.peak / 1e6,
                    small.peak / 1e6, (big.peak - small.peak) / 1e6, "at most 20 MB more (MB shown)");
        // Only our exports affect the exit code. A client command that fails is reported on
        // standard error but does not clear ok.
        ok = ok && big.ok && small.ok;
    }
    std::printf("\nload average at the end %.2f\n", bench::LoadAverage());
    // The SQLite tables go away with the temporary folder.
    Sh(psql + " -c 'DROP TABLE bench_big, bench_small'");
    Sh(mariadb + " -e 'DROP TABLE bench_big, bench_small'");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
