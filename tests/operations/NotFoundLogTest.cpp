// The daily not-found files in a temporary folder, with an injected clock
// (UTC): their bytes, the day change at midnight, the counts after a
// restart, and the removal of files older than 90 days.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "NotFoundLog.h"
#include "TempDir.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// 2026-12-16 00:00:00 UTC.
constexpr std::time_t kDay = 1797379200;

class NotFoundLogTest : public ::testing::Test {
protected:
    // Makes local time equal UTC, so the dates and hours built from kDay hold on any machine.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    TempDir dir;
};

TEST_F(NotFoundLogTest, FileBytesWithMarkHeaderAndQuotedFields)
{
    NotFoundLog log(dir.folder());
    // 14 hours, 5 minutes and 9 seconds after kDay is written as 14:05:09 in that day's file.
    ASSERT_TRUE(log.Record(kDay + 14 * 3600 + 5 * 60 + 9, 3, "192.168.0.51", "7891000100103"));
    ASSERT_TRUE(log.Record(kDay + 14 * 3600 + 6 * 60, 12, "192.168.0.52", "12;3\"4"));
    // The file starts with the UTF-8 byte order mark and a header, with fields split by ';' and
    // lines ended by CRLF. A code holding ';' or '"' is quoted with its inner quote doubled, so
    // 12;3"4 becomes "12;3""4".
    EXPECT_EQ(ReadBytes(dir.file("nao-cadastrados-2026-12-16.csv")),
              "\xEF\xBB\xBFhora;terminal;endereco;codigo\r\n"
              "2026-12-16 14:05:09;3;192.168.0.51;7891000100103\r\n"
              "2026-12-16 14:06:00;12;192.168.0.52;\"12;3\"\"4\"\r\n");
}

TEST_F(NotFoundLogTest, MidnightStartsANewFileAndNewCounts)
{
    NotFoundLog log(dir.folder());
    // 86399 is the last second of the 16th; 86400 + 1 is 00:00:01 on the 17th.
    ASSERT_TRUE(log.Record(kDay + 86399, 1, "10.0.0.1", "111"));
    ASSERT_TRUE(log.Record(kDay + 86399, 1, "10.0.0.1", "111"));
    ASSERT_TRUE(log.Record(kDay + 86400 + 1, 1, "10.0.0.1", "222"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("nao-cadastrados-2026-12-16.csv")));
    EXPECT_EQ(ReadBytes(dir.file("nao-cadastrados-2026-12-17.csv")),
              "\xEF\xBB\xBFhora;terminal;endereco;codigo\r\n2026-12-17 00:00:01;1;10.0.0.1;222\r\n");
    // Only the current day's file counts: the two "111" of the 16th are absent.
    EXPECT_EQ(log.Today(kDay + 86400 + 2), (std::vector<std::pair<std::string, int>>{{"222", 1}}));
}

TEST_F(NotFoundLogTest, CountsMostFrequentFirstAndAfterARestart)
{
    {
        NotFoundLog log(dir.folder());
        // This gives c 3 times, a 2, b 1 and x;y 1.
        for (const char* code : {"b", "a", "c", "a", "c", "c", "x;y"})
            ASSERT_TRUE(log.Record(kDay + 3600, 2, "10.0.0.2", code));
    }
    // A new instance rebuilds the counts from the day's file and reads the quoted "x;y" back as
    // one code.
    NotFoundLog restarted(dir.folder());
    EXPECT_EQ(restarted.Today(kDay + 7200),
              (std::vector<std::pair<std::string, int>>{{"c", 3}, {"a", 2}, {"b", 1}, {"x;y", 1}}));
    ASSERT_TRUE(restarted.Record(kDay + 7200, 2, "10.0.0.2", "b"));
    // After one more "b", a and b both have 2, and the test expects a before b.
    EXPECT_EQ(restarted.Today(kDay + 7200)[1], (std::pair<std::string, int>{"a", 2}));
    EXPECT_EQ(restarted.Today(kDay + 7200)[2], (std::pair<std::string, int>{"b", 2}));
}

TEST_F(NotFoundLogTest, FilesOlderThanNinetyDaysAreRemoved)
{
    WriteBytes(dir.file("nao-cadastrados-2026-09-16.csv"), "velho");   // 91 days before
    WriteBytes(dir.file("nao-cadastrados-2026-09-18.csv"), "recente");  // 89 days before
    WriteBytes(dir.file("outro-2020-01-01.csv"), "de outro");
    NotFoundLog log(dir.folder());
    ASSERT_TRUE(log.Record(kDay + 60, 1, "10.0.0.1", "1"));
    // By the time the first Record returns, the file from 91 days before is gone, the one from 89
    // days before stays, and files of another name are untouched.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nao-cadastrados-2026-09-16.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("nao-cadastrados-2026-09-18.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("outro-2020-01-01.csv")));
}

}  // namespace
