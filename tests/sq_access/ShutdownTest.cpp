// DbShutdown while a repeated export is under way: it returns promptly,
// abandons the export and leaves the old file as it was. Its own process:
// after DbShutdown the library is gone for good.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DbParams.h"
#include "TestEnv.h"
#include "Sq_access.h"
#include "TempDir.h"

using namespace std::chrono_literals;

using testsupport::Env;

namespace {


// A repeat waiting on a locked table (the server answers nothing) does not
// hold up the program's exit. In a child process: the shutdown is for good.
TEST(Shutdown, DuringARepeatOnALockedTableReturnsPromptly)
{
    if (Env("DURORIDO_TEST_PG_PORT").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    PQclear(PQexec(c, "DROP TABLE IF EXISTS presa; CREATE TABLE presa (c text, d text, p numeric); "
                      "INSERT INTO presa VALUES ('1', 'um', 1)"));
    testsupport::TempDir dir;
    const std::string path = dir.file("presa.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        testsupport::SetPgParams("presa");
        if (DbConnect() != 0)
            _exit(3);
        char status[256];
        DbSetFieldMap(0, status, "c", "d", "p", "", "");
        if (!DbExportTxt(";", path.c_str(), status))
            _exit(4);
        // The parent locks the table once the first file is there.
        for (int i = 0; i < 200 && testsupport::ReadBytes(path + ".trancada").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        DbSetExportInterval(20);
        std::this_thread::sleep_for(500ms);  // a repeat is now waiting on the lock
        const auto t0 = std::chrono::steady_clock::now();
        DbDisconnect();
        DbShutdown();
        _exit(std::chrono::steady_clock::now() - t0 < 5s ? 0 : 5);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(10ms);
    PQclear(PQexec(c, "BEGIN; LOCK TABLE presa IN ACCESS EXCLUSIVE MODE"));
    testsupport::WriteBytes(path + ".trancada", "1");
    int status = -1;
    for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    PQclear(PQexec(c, "ROLLBACK"));
    PQfinish(c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3, 4: no first export; 5: the shutdown took 5 s or more";
    EXPECT_EQ(testsupport::ReadBytes(path), "1;um;R$ 1,00\r\n");
}

TEST(Shutdown, DuringARepeatedExportKeepsTheOldFile)
{
    if (Env("DURORIDO_TEST_PG_PORT").empty()) {
        if (!Env("DURORIDO_REQUIRE_DATABASES").empty())
            FAIL() << "PostgreSQL is not running";
        GTEST_SKIP() << "PostgreSQL is not running";
    }
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    PQclear(PQexec(c, "DROP TABLE IF EXISTS desliga; CREATE TABLE desliga AS SELECT g::text AS c, "
                      "repeat('y', 80) AS d, g::numeric AS p FROM generate_series(1, 1500000) g"));
    PQfinish(c);

    testsupport::TempDir dir;
    const std::string path = dir.file("desliga.txt");
    testsupport::SetPgParams("desliga");
    ASSERT_EQ(DbConnect(), 0);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    ASSERT_TRUE(DbExportTxt(";", path.c_str(), status)) << status;
    const auto size = std::filesystem::file_size(path);
    testsupport::WriteBytes(path, "antigo\r\n");  // so that a new rewrite would show

    DbSetExportInterval(50);
    bool underWay = false;
    for (int i = 0; i < 500 && !underWay; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            underWay = underWay || e.path().filename().string().rfind(".desliga.txt", 0) == 0;
        if (!underWay)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(underWay);
    const auto t0 = std::chrono::steady_clock::now();
    DbDisconnect();
    DbShutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(testsupport::ReadBytes(path), "antigo\r\n");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_GT(size, 1000000u);

    // Calls after the shutdown do nothing.
    EXPECT_EQ(DbConnect(), -1);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
