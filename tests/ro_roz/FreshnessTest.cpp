// Which changes of the product file and its layout a lookup sees (all of
// them, through the files' stamps), and which leave the index alone, on real
// files.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "ProductFile.h"
#include "TempDir.h"

using testsupport::TempDir;
using testsupport::WriteBytes;
namespace fs = std::filesystem;

namespace {

// One row: a label, the change made after a first lookup, the code looked up afterwards, and the
// description expected once the change is seen.
struct ChangeCase {
    const char* what;
    std::function<void(const TempDir&)> change;
    const char* scanned;      // looked up after the change
    const char* description;  // its answer once seen; nullptr: not found
};

// Lets gtest print a row by its label.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

class Changes : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreSeenSoonAfterTheNextLookup)
{
    const ChangeCase& c = GetParam();
    TempDir dir;
    // The lookup reads ro_roz.ini relative to the current directory, so the folder is made
    // current; the "ro_roz.ini written" row relies on this.
    testsupport::CurrentDirGuard cwd(dir.path());
    fs::create_directory(dir.file("loja"));
    fs::create_directory(dir.file("outra"));
    const std::string path = dir.file("loja/produtos.txt");
    WriteBytes(path, "789;Arroz;R$ 1,00\n");
    // A hard link in another folder shares the inode, for the row that writes through it.
    fs::create_hard_link(path, dir.file("outra/ligacao.txt"));
    roroz::ProductFile file;
    roroz::Product product;
    // The first lookup loads the index; it must answer Arroz before anything changes.
    ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
    ASSERT_EQ(product.description, "Arroz");

    c.change(dir);
    // A reload may complete only after the lookup that noticed the change, so the lookup is
    // repeated every 5 ms until the expected answer appears, for 5 s at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool found = file.Find(c.scanned, path.c_str(), "ro_roz.ini", product);
    // With a description, the loop waits for a found record carrying it; with nullptr, it waits
    // until the code is no longer found.
    while ((c.description ? !found || product.description != c.description : found) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = file.Find(c.scanned, path.c_str(), "ro_roz.ini", product);
    }
    if (c.description) {
        ASSERT_TRUE(found);
        EXPECT_EQ(product.description, c.description);
    } else {
        EXPECT_FALSE(found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Changes,
    ::testing::Values(
        ChangeCase{"rewritten in place, same size, within the time stamp tick",
                   [](const TempDir& d) { WriteBytes(d.file("loja/produtos.txt"), "789;Feijo;R$ 1,00\n"); }, "789",
                   "Feijo"},
        ChangeCase{"replaced by rename",
                   [](const TempDir& d) {
                       // Replaced under the same name by a new inode, which a check of size or
                       // content alone at the old inode would miss.
                       WriteBytes(d.file("loja/novo.tmp"), "789;Novo;R$ 2,00\n");
                       fs::rename(d.file("loja/novo.tmp"), d.file("loja/produtos.txt"));
                   },
                   "789", "Novo"},
        ChangeCase{"truncated", [](const TempDir& d) { fs::resize_file(d.file("loja/produtos.txt"), 0); }, "789",
                   nullptr},
        ChangeCase{"deleted", [](const TempDir& d) { fs::remove(d.file("loja/produtos.txt")); }, "789", nullptr},
        ChangeCase{"deleted and created again",
                   [](const TempDir& d) {
                       // Removed and recreated: the same name, new content, and a different inode.
                       fs::remove(d.file("loja/produtos.txt"));
                       WriteBytes(d.file("loja/produtos.txt"), "789;Outra vez;R$ 1,00\n");
                   },
                   "789", "Outra vez"},
        ChangeCase{"written through another link",
                   [](const TempDir& d) { WriteBytes(d.file("outra/ligacao.txt"), "789;Outro;R$ 3,00\n"); }, "789",
                   "Outro"},
        ChangeCase{"its folder replaced",
                   [](const TempDir& d) {
                       // The old folder is moved aside with the file still inside, and a new
                       // folder takes its path, so the full name is unchanged while every part
                       // below the root is new.
                       fs::rename(d.file("loja"), d.file("velha"));
                       fs::create_directory(d.file("loja"));
                       WriteBytes(d.file("loja/produtos.txt"), "789;Nova;R$ 1,00\n");
                   },
                   "789", "Nova"},
        ChangeCase{"ro_roz.ini written",
                   [](const TempDir& d) { WriteBytes(d.file("ro_roz.ini"), "-5'x'\r\n'\r\n'\r\n\r\n"); }, "789xx",
                   "Arroz"},
        ChangeCase{"written through a shared mapping",
                   [](const TempDir& d) {
                       // A write through a shared mapping changes the content without any write
                       // call and keeps the size at 18 bytes, the length of "789;Arroz;R$ 1,00\n".
                       const int fd = ::open(d.file("loja/produtos.txt").c_str(), O_RDWR);
                       // Exactly those 18 bytes are mapped; index 4 is the first letter after
                       // "789;".
                       void* p = ::mmap(nullptr, 18, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                       ASSERT_NE(p, MAP_FAILED);
                       static_cast<char*>(p)[4] = 'B';  // "Arroz" becomes "Brroz"
                       ::msync(p, 18, MS_SYNC);
                       ::munmap(p, 18);
                       ::close(fd);
                   },
                   "789", "Brroz"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A row with only a label and a change: every row expects no reload.
struct QuietCase {
    const char* what;
    std::function<void(const TempDir&)> change;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.what; }

class Quiet : public ::testing::TestWithParam<QuietCase> {};

// What is not a change of either file costs no reload.
TEST_P(Quiet, LeavesTheIndexAlone)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    const std::string path = dir.file("produtos.txt");
    WriteBytes(path, "789;Arroz;R$ 1,00\n");
    roroz::ProductFile file;
    roroz::Product product;
    ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
    // Past the time stamp tick of the first read, which would read it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A second lookup after the pause, still expected to find the code.
    ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
    // If that lookup started a reload, keep looking up, up to 100 times 10 ms apart (about a
    // second), until it completes, so the count taken next is settled.
    for (int i = 0; i < 100 && file.reloading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        file.Find("789", path.c_str(), "ro_roz.ini", product);
    }
    // The count before the change; any reload from here on is a fault of the row.
    const unsigned long loads = file.loads();
    GetParam().change(dir);
    // Twenty lookups 2 ms apart give any wrongly started reload the chance to show in reloading()
    // or loads().
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(file.reloading());
    EXPECT_EQ(file.loads(), loads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Quiet,
    ::testing::Values(QuietCase{"a neighbour written", [](const TempDir& d) { WriteBytes(d.file("outro.txt"), "yy"); }},
                      QuietCase{"an export's temporary file beside it",
                                [](const TempDir& d) {
                                    WriteBytes(d.file(".produtos.txt.exportando-x"), "789;Meio;R$ 2,00\n");
                                    fs::remove(d.file(".produtos.txt.exportando-x"));
                                }},
                      QuietCase{"only read", [](const TempDir& d) { testsupport::ReadBytes(d.file("produtos.txt")); }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace

namespace {

// A modification time in the future (a clock stepped back after the export,
// a share whose clock is ahead) is compared like any other: the file is not
// read again at every lookup.
TEST(Freshness, AFutureTimeStampDoesNotReloadForEver)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    const std::string path = dir.file("produtos.txt");
    WriteBytes(path, "789;Arroz;R$ 1,00\n");
    // For utimensat, times[0] is the access time and times[1] the modification time; both are set
    // one hour ahead.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1] = times[0];
    // Flags 0 follows symbolic links; with an absolute path, AT_FDCWD plays no part.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the change time's tick passes
    roroz::ProductFile file;
    roroz::Product product;
    // The first lookup is the one load; twenty more must add none.
    ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(file.Find("789", path.c_str(), "ro_roz.ini", product));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(file.loads(), 1u);
    EXPECT_FALSE(file.reloading());
}

}  // namespace
