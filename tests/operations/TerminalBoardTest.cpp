// The terminals board with an injected clock (UTC): rows and silent
// terminals, addresses that leave and come back, hourly counts and the
// 30 days' statistics file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TerminalBoard.h"

namespace {

constexpr std::time_t kDay = 1797379200;  // 2026-12-16 00:00 UTC
constexpr std::time_t kHour = 3600;

class TerminalBoardTest : public ::testing::Test {
protected:
    // Makes local time equal UTC, so the hours and dates built from kDay hold on any machine.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // gtest builds a new fixture for each test, so every test starts with an empty board.
    TerminalBoard board;
};

TEST_F(TerminalBoardTest, RowsWithLastScanCountsAndSilentTerminals)
{
    board.Connected(1, "192.168.0.51", kDay + 8 * kHour);
    board.Connected(2, "192.168.0.52", kDay + 8 * kHour);
    board.Scanned(1, "789", true, kDay + 9 * kHour);
    board.Scanned(1, "000", false, kDay + 9 * kHour + 60);
    // The second argument is the silence threshold in hours.
    const std::vector<TerminalBoard::Row> rows = board.Rows(kDay + 9 * kHour + 120, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].address, "192.168.0.51");
    EXPECT_EQ(rows[0].since, kDay + 8 * kHour);
    // The row shows the latest scan even when it was a miss. scansToday counts hits and misses
    // alike.
    EXPECT_EQ(rows[0].lastBarcode, "000");
    EXPECT_EQ(rows[0].lastFound, false);
    EXPECT_EQ(rows[0].scansToday, 2);
    EXPECT_FALSE(rows[0].silent);
    // Terminal 2 connected at 08:00 and had no scan by 09:02, more than the 1-hour threshold.
    EXPECT_TRUE(rows[1].silent) << "connected an hour and more without a scan";
    EXPECT_EQ(rows[1].scansToday, 0);
    EXPECT_FALSE(board.Rows(kDay + 9 * kHour + 120, 0)[1].silent) << "0: never";
}

TEST_F(TerminalBoardTest, AnAddressGoneIsToldOnceUnlessItComesBack)
{
    board.Connected(1, "10.0.0.1", kDay);
    board.Connected(2, "10.0.0.2", kDay);
    board.Connected(3, "10.0.0.2", kDay);  // a second connection from one machine
    board.Disconnected(1, kDay + 60);
    board.Disconnected(2, kDay + 60);      // 10.0.0.2 is still there as 3
    // Four minutes after the disconnect is still within the 5 minutes given, so nothing is
    // reported.
    EXPECT_TRUE(board.TakeGone(kDay + 60 + 4 * 60, 5).empty());
    EXPECT_EQ(board.TakeGone(kDay + 60 + 5 * 60, 5), std::vector<std::string>{"10.0.0.1"});
    // A reported address is taken out and not reported again.
    EXPECT_TRUE(board.TakeGone(kDay + 60 + 10 * 60, 5).empty()) << "told once";

    board.Disconnected(3, kDay + 1000);
    board.Connected(4, "10.0.0.2", kDay + 1100);  // back in time
    EXPECT_TRUE(board.TakeGone(kDay + 2000, 5).empty());
}

TEST_F(TerminalBoardTest, HourlyCountsAndTheStatisticsFile)
{
    board.Connected(1, "10.0.0.1", kDay - kHour);
    // kDay - 60 is 23:59 on the 15th, so it is counted under hour 23 of that day.
    board.Scanned(1, "a", true, kDay - 60);             // yesterday 23h
    board.Scanned(1, "b", true, kDay + 9 * kHour);
    board.Scanned(1, "c", false, kDay + 9 * kHour + 5);
    board.Connected(2, "10.0.0.2", kDay);
    board.Scanned(2, "d", true, kDay + 14 * kHour);
    const TerminalBoard::Hours today = board.Today(kDay + 15 * kHour);
    // Hours are indexed 0 to 23, with found and not-found counted apart.
    EXPECT_EQ(today.found[9], 1);
    EXPECT_EQ(today.notFound[9], 1);
    EXPECT_EQ(today.found[14], 1);
    EXPECT_EQ(today.found[23], 0) << "yesterday's is not today's";
    // The same counts grouped by terminal address.
    EXPECT_EQ(board.TodayByAddress(kDay + 15 * kHour).at("10.0.0.2").found[14], 1);
    // BOM, header, then one row per day, hour and address, with a two-digit hour and in day then
    // hour order.
    EXPECT_EQ(board.StatisticsCsv(kDay + 15 * kHour),
              "\xEF\xBB\xBF" "dia;hora;endereco;encontrados;nao_encontrados\r\n"
              "2026-12-15;23;10.0.0.1;1;0\r\n"
              "2026-12-16;09;10.0.0.1;1;1\r\n"
              "2026-12-16;14;10.0.0.2;1;0\r\n");
    // Thirty days later the first day is gone.
    board.Scanned(2, "e", true, kDay + 29 * 24 * kHour);
    // 29 days after kDay the 15th falls outside the 30 days kept, while the 16th stays.
    EXPECT_EQ(board.StatisticsCsv(kDay + 29 * 24 * kHour).find("2026-12-15"), std::string::npos);
    EXPECT_NE(board.StatisticsCsv(kDay + 29 * 24 * kHour).find("2026-12-16;09"), std::string::npos);
}

}  // namespace
