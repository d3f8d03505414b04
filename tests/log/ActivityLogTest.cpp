/*
 * Runs LogInit and LogWrite against real files in a temporary folder and checks the bytes that end
 * up on disk. These include the banner of a new file, the header and level entries of an init,
 * level filtering and byte replacement. They also cover trimming once a size limit is passed,
 * silence when a path cannot be written, and whole lines from concurrent writers. The logger keeps
 * global state, so SetUp and TearDown both call activity_log_testing::Reset, and the trim tests
 * reset again before a second init. The Lines and EntryTexts helpers turn the file back into
 * CRLF-split lines and strip and check each entry's stamp.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "ActivityLog.h"
#include "TempDir.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Expected only at the start of a file that did not exist before LogInit.
const std::string kBanner =
    "**********************************\r\n"
    "*           LOG creation         *\r\n"
    "**********************************\r\n";
// Logged as stamped entries by the first init, before its Debug_Level entry.
const std::vector<std::string> kHeader = {
    "*******************************************",
    "*            New Log Section              *",
    "*******************************************",
};
// 10 date characters, a dash, 8 time characters and a dash make 20.
constexpr std::size_t kStampSize = 20;  // "dd/mm/yyyy-hh:mm:ss-"

std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For example, "a\r\nb" gives {"a", "b"}, and "a\r\n" gives {"a"} with no empty last line.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The texts of entry lines, checking each line's date and time stamp.
std::vector<std::string> EntryTexts(const std::vector<std::string>& lines, std::size_t from)
{
    static const std::regex stamp(R"(^(0[1-9]|[12]\d|3[01])/(0[1-9]|1[0-2])/\d{4}-([01]\d|2[0-3]):[0-5]\d:[0-5]\d-)");
    std::vector<std::string> texts;
    for (std::size_t i = from; i < lines.size(); ++i) {
        // A bad stamp fails the test without stopping it, and the text is still taken.
        EXPECT_TRUE(std::regex_search(lines[i], stamp)) << "line " << i << ": " << lines[i];
        texts.push_back(lines[i].substr(kStampSize));
    }
    return texts;
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override { activity_log_testing::Reset(); }
    void TearDown() override { activity_log_testing::Reset(); }
    std::string logPath() const { return dir.file("tq_sgbd_log"); }
    TempDir dir;
};

TEST_F(ActivityLogTest, NothingBeforeInit)
{
    LogWrite(0, "early");
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(ActivityLogTest, FreshFileGetsBannerHeaderLevelAndFilteredLines)
{
    // The arguments are the path, the size limit in bytes, the number of lines dropped after the
    // first on a trim, and the level. The first init returns true.
    EXPECT_TRUE(LogInit(logPath(), 500000, 1000, 2));
    LogWrite(2, "-> First_time ->" + BoolToText(true));
    LogWrite(1, "one");
    // Level 3 is above the initialised 2, so this line is not written; levels 0 to 2 are.
    LogWrite(3, "too detailed");
    LogWrite(0, BoolToText(false));

    const std::string bytes = ReadBytes(logPath());
    // The banner takes three lines, so entries start at index 3.
    ASSERT_EQ(bytes.substr(0, kBanner.size()), kBanner);
    std::vector<std::string> expected = kHeader;
    expected.insert(expected.end(), {"Debug_Level=2", "-> First_time ->TRUE", "one", "FALSE"});
    EXPECT_EQ(EntryTexts(Lines(bytes), 3), expected);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST_F(ActivityLogTest, ExistingFileGetsNoBanner)
{
    WriteBytes(logPath(), "old line\r\n");
    LogInit(logPath(), 500000, 1000, 2);
    const std::vector<std::string> lines = Lines(ReadBytes(logPath()));
    // The old line, three header entries and the level entry make five lines, with no banner.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "old line");
    EXPECT_EQ(EntryTexts(lines, 4), std::vector<std::string>{"Debug_Level=2"});
}

TEST_F(ActivityLogTest, LaterInitOnlyRaisesTheLevelAndKeepsTheFile)
{
    ASSERT_TRUE(LogInit(logPath(), 500000, 1000, 2));
    // A later init with a lower level returns false and writes nothing. A later init's path is
    // never used, so "other" is never created.
    EXPECT_FALSE(LogInit(dir.file("other"), 10, 1, 1));  // lower: nothing
    LogWrite(3, "hidden");
    // A higher level is taken and logged as Debug_Level=3, without a new header.
    EXPECT_FALSE(LogInit(dir.file("other"), 10, 1, 3));  // higher: raised
    LogWrite(3, "shown");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other")));

    std::vector<std::string> expected = kHeader;
    expected.insert(expected.end(), {"Debug_Level=2", "Debug_Level=3", "shown"});
    EXPECT_EQ(EntryTexts(Lines(ReadBytes(logPath())), 3), expected);
}

TEST_F(ActivityLogTest, NulAndSubstituteBytesBecomeAt)
{
    LogInit(logPath(), 500000, 1000, 2);
    // The length form keeps the embedded NUL. The split literal stops the hex escape \x1A from
    // swallowing the 'c'.
    const std::string text("a\0b\x1A" "c", 5);
    LogWrite(0, text);
    EXPECT_EQ(EntryTexts(Lines(ReadBytes(logPath())), 3).back(), "a@b@c");
    EXPECT_EQ(text, std::string("a\0b\x1A" "c", 5)) << "the caller's text is not changed";
}

// Builds a file of `count` numbered lines, inits the log on it (four entries
// of known size) and returns the file size after init.
std::size_t PrepareNumbered(const std::string& path, int count)
{
    std::string bytes;
    char line[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(line, sizeof line, "L%04d\r\n", i);
        bytes += line;
    }
    WriteBytes(path, bytes);
    std::size_t size = bytes.size();
    for (const std::string& h : kHeader)
        size += kStampSize + h.size() + 2;
    size += kStampSize + std::string("Debug_Level=2").size() + 2;
    return size;
}

TEST_F(ActivityLogTest, TrimsOnlyAboveTheLimit)
{
    const std::size_t afterInit = PrepareNumbered(logPath(), 10);
    // 20 bytes of stamp, 10 of text and 2 of CRLF make 32.
    const std::size_t entry = kStampSize + std::string("0123456789").size() + 2;
    // The next line brings the file to exactly the limit: no trim.
    LogInit(logPath(), static_cast<int32_t>(afterInit + entry), 3, 2);
    LogWrite(0, "0123456789");
    EXPECT_EQ(ReadBytes(logPath()).size(), afterInit + entry);

    // One byte more: lines 2 to 4 go.
    activity_log_testing::Reset();
    const std::string other = dir.file("other_log");
    PrepareNumbered(other, 10);
    LogInit(other, static_cast<int32_t>(afterInit + entry), 3, 2);
    // One character more puts the file a byte over, so the 3 lines after the first go: L0002 to
    // L0004. That leaves 7 numbered lines, 4 init entries and the new entry, 12 in all.
    LogWrite(0, "0123456789A");
    const std::vector<std::string> lines = Lines(ReadBytes(other));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "L0001");
    EXPECT_EQ(lines[1], "L0005");
    EXPECT_EQ(EntryTexts(lines, 11).back(), "0123456789A");
}

TEST_F(ActivityLogTest, TrimOfFiveThousandLinesKeepsTheFirstAndTheNewest)
{
    const std::size_t afterInit = PrepareNumbered(logPath(), 4995);  // + 4 entries = 4999
    // 4995 numbered lines and 4 entries make 4999 lines. Any entry is longer than 10 bytes, so the
    // next one passes the limit.
    LogInit(logPath(), static_cast<int32_t>(afterInit + 10), 1000, 2);
    LogWrite(0, "last");  // the 5000th line, over the limit

    const std::vector<std::string> lines = Lines(ReadBytes(logPath()));
    ASSERT_EQ(lines.size(), 4000u);
    EXPECT_EQ(lines[0], "L0001");
    // The trim drops the 1000 lines L0002 to L1001 after appending, so the new entry survives at
    // the end.
    EXPECT_EQ(lines[1], "L1002");
    EXPECT_EQ(lines[3994], "L4995");
    EXPECT_EQ(EntryTexts(lines, 3995).back(), "last");
}

TEST_F(ActivityLogTest, TrimOfAShortFileLeavesOnlyItsFirstLine)
{
    LogInit(logPath(), 10, 1000, 2);
    LogWrite(0, "x");
    // After "x" is appended, the file's 8 lines are fewer than the 1000 to drop, so only the first
    // banner line and its CRLF remain.
    EXPECT_EQ(ReadBytes(logPath()), "**********************************\r\n");
}

TEST_F(ActivityLogTest, UnwritablePathsAreSilent)
{
    // A folder in the file's place makes every open fail. The logger neither throws nor touches
    // the folder.
    std::filesystem::create_directory(logPath());  // a folder where the file should be
    LogInit(logPath(), 500000, 1000, 2);
    LogWrite(0, "dropped");
    EXPECT_TRUE(std::filesystem::is_directory(logPath()));

    activity_log_testing::Reset();
    LogInit(dir.file("missing/folder/log"), 500000, 1000, 2);
    LogWrite(0, "dropped");
    // Missing parent folders are not created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST_F(ActivityLogTest, LinesFromManyThreadsNeverInterleave)
{
    // The 500000-byte limit is far above the roughly 35 kB these 404 lines take, so no trim
    // changes the count.
    LogInit(logPath(), 500000, 1000, 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                LogWrite(1, "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(50, '.'));
        });
    }
    for (std::thread& th : threads)
        th.join();
    const std::vector<std::string> texts = EntryTexts(Lines(ReadBytes(logPath())), 3);
    ASSERT_EQ(texts.size(), 4u + 400u);
    const std::regex whole(R"(^thread [0-3] line \d{1,2}\.{50}$)");
    for (std::size_t i = 4; i < texts.size(); ++i)
        EXPECT_TRUE(std::regex_match(texts[i], whole)) << texts[i];
}

}  // namespace
