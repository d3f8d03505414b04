// Which changes the notification watch reports and which names it refuses,
// on real files; and that the lookup uses it where it can.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "ChangeWatch.h"
#include "ProductFile.h"
#include "TempDir.h"

using testsupport::TempDir;
using testsupport::WriteBytes;
namespace fs = std::filesystem;

namespace {

// One row of the table: a label that names the test instance, the change made to the folder once
// the watch is set, and whether Changed must then report it.
struct WatchCase {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool seen;
};

// Makes gtest print a row by its label instead of dumping the struct's bytes and its
// std::function.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.what; }

// Each case both with the kernel's shared flag and asking the queue each time.
class Watched : public ::testing::TestWithParam<std::tuple<WatchCase, bool>> {};

// Builds loja/produtos.txt with a neighbour beside it and a hard link to it in another folder.
// Rows can then touch the same inode under another name, touch only files next to it, or move a
// folder in its path.
TEST_P(Watched, ReportsChangesToTheNameAndTheFileOnly)
{
    const auto& [change, signalled] = GetParam();
    TempDir dir;
    fs::create_directory(dir.file("loja"));
    fs::create_directory(dir.file("outra"));
    WriteBytes(dir.file("loja/produtos.txt"), "789;Arroz;R$ 1,00\n");
    WriteBytes(dir.file("loja/outro.txt"), "x");
    // The link shares the watched file's inode, so a write through it must count as a change even
    // though the watched name itself is never touched.
    fs::create_hard_link(dir.file("loja/produtos.txt"), dir.file("outra/ligacao.txt"));

    // signalled() reports after Watch whether the shared-flag mode was really obtained; a row that
    // asked for it and was refused is skipped rather than quietly run in the other mode.
    roroz::ChangeWatch watch(signalled);
    ASSERT_TRUE(watch.Watch(dir.file("loja/produtos.txt")));
    if (signalled && !watch.signalled())
        GTEST_SKIP() << "the kernel refuses io_uring here";
    // Asked twice before any change: asking must neither use up nor invent an event.
    EXPECT_FALSE(watch.Changed());
    EXPECT_FALSE(watch.Changed());
    change.change(dir);
    // A false answer must also stay false on the second ask, so events from neighbours, temporary
    // files or reads never leak in later.
    EXPECT_EQ(watch.Changed(), change.seen);
    EXPECT_EQ(watch.Changed(), change.seen) << "the answer holds until the next reset";
}

// Combine pairs each of the ten rows with both modes, giving twenty instances.
INSTANTIATE_TEST_SUITE_P(
    Changes, Watched,
    ::testing::Combine(::testing::Values(
        WatchCase{"rewritten in place", [](const TempDir& d) { WriteBytes(d.file("loja/produtos.txt"), "7"); }, true},
        WatchCase{"replaced by rename",
                  [](const TempDir& d) {
                      // Written under another name first and then renamed over the watched name,
                      // so the name comes to point at a new inode without any write to the old
                      // one.
                      WriteBytes(d.file("loja/novo.tmp"), "789;Novo;R$ 2,00\n");
                      fs::rename(d.file("loja/novo.tmp"), d.file("loja/produtos.txt"));
                  },
                  true},
        WatchCase{"renamed away",
                  [](const TempDir& d) { fs::rename(d.file("loja/produtos.txt"), d.file("loja/velho.txt")); }, true},
        WatchCase{"deleted", [](const TempDir& d) { fs::remove(d.file("loja/produtos.txt")); }, true},
        WatchCase{"written through another link",
                  [](const TempDir& d) { WriteBytes(d.file("outra/ligacao.txt"), "789;Outro;R$ 3,00\n"); }, true},
        WatchCase{"its folder renamed", [](const TempDir& d) { fs::rename(d.file("loja"), d.file("velha")); }, true},
        WatchCase{"a folder above renamed", [](const TempDir& d) { fs::rename(d.path(), d.path() + ".old"); fs::rename(d.path() + ".old", d.path()); }, true},
        WatchCase{"a neighbour written", [](const TempDir& d) { WriteBytes(d.file("loja/outro.txt"), "yy"); }, false},
        WatchCase{"a temporary file beside it",
                  [](const TempDir& d) {
                      // The temporary name shares the folder and a prefix with the watched name;
                      // creating it and removing it must both go unreported.
                      WriteBytes(d.file("loja/.produtos.txt.tmp"), "789;Meio;R$ 2,00\n");
                      fs::remove(d.file("loja/.produtos.txt.tmp"));
                  },
                  false},
        WatchCase{"only read", [](const TempDir& d) { testsupport::ReadBytes(d.file("loja/produtos.txt")); }, false}),
        ::testing::Bool()));

TEST(ChangeWatch, AChangeMadeAfterUnrelatedNoiseIsStillSeen)
{
    // Many unrelated entries in the folder fill the ring's completion queue
    // while nobody looks; the request must be armed again afterwards.
    TempDir dir;
    WriteBytes(dir.file("produtos.txt"), "789;Arroz;R$ 1,00\n");
    roroz::ChangeWatch watch;
    ASSERT_TRUE(watch.Watch(dir.file("produtos.txt")));
    // Three rounds of 64 create-and-remove pairs, 192 pairs in all, while Changed is asked only at
    // i = 0 and i = 32 and after each round, so events pile up between looks.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 64; ++i) {
            WriteBytes(dir.file("outro" + std::to_string(i)), "x");
            fs::remove(dir.file("outro" + std::to_string(i)));
            if (i % 32 == 0) {
                EXPECT_FALSE(watch.Changed());
            }
        }
        EXPECT_FALSE(watch.Changed());
    }
    // The watched file is rewritten only after all the noise, and that one change must still be
    // reported.
    WriteBytes(dir.file("produtos.txt"), "789;Arroz;R$ 2,00\n");
    EXPECT_TRUE(watch.Changed());
}

TEST(ChangeWatch, AnotherThreadAsksTheQueueItself)
{
    TempDir dir;
    WriteBytes(dir.file("produtos.txt"), "789;Arroz;R$ 1,00\n");
    // The watch is armed on this thread and then used only from the other one until join.
    roroz::ChangeWatch watch;
    ASSERT_TRUE(watch.Watch(dir.file("produtos.txt")));
    // before starts true and after starts false, so each expectation fails if the thread never
    // assigned its variable.
    bool before = true, after = false;
    std::thread other([&] {
        before = watch.Changed();
        WriteBytes(dir.file("produtos.txt"), "789;Arroz;R$ 2,00\n");
        after = watch.Changed();
    });
    other.join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    // Back on the first thread, the true answer the other thread saw is still given.
    EXPECT_TRUE(watch.Changed());
}

TEST(ChangeWatch, AMissingFileIsSeenWhenItAppearsAndRelativeNamesWork)
{
    TempDir dir;
    // The guard makes the temporary folder the current directory, so the relative names below
    // resolve inside it.
    testsupport::CurrentDirGuard cwd(dir.path());
    roroz::ChangeWatch watch;
    fs::create_directory(dir.file("sub"));
    EXPECT_FALSE(watch.Watch("./sub/../produtos.txt")) << "\"..\" is refused";
    // Reset after the refused name, so the next Watch starts with nothing watched.
    watch.Reset();
    // ro_roz.ini does not exist yet; Watch still succeeds, and the file's creation is what must be
    // reported.
    ASSERT_TRUE(watch.Watch("ro_roz.ini"));
    EXPECT_FALSE(watch.Changed());
    WriteBytes(dir.file("ro_roz.ini"), "13'0'\n");
    EXPECT_TRUE(watch.Changed());
    watch.Reset();
    EXPECT_TRUE(watch.Changed()) << "nothing watched is never taken as unchanged";
}

TEST(ChangeWatch, NamesThroughSymbolicLinksAreRefused)
{
    TempDir dir;
    fs::create_directory(dir.file("real"));
    WriteBytes(dir.file("real/produtos.txt"), "789;Arroz;R$ 1,00\n");
    fs::create_symlink(dir.file("real/produtos.txt"), dir.file("link.txt"));
    fs::create_directory_symlink(dir.file("real"), dir.file("pasta"));
    roroz::ChangeWatch watch;
    // A symbolic link as the last part of the name is refused.
    EXPECT_FALSE(watch.Watch(dir.file("link.txt")));
    watch.Reset();
    // A directory link in the middle of the name is refused as well, even though the file it
    // reaches is an ordinary one.
    EXPECT_FALSE(watch.Watch(dir.file("pasta/produtos.txt")));
    watch.Reset();
    EXPECT_FALSE(watch.Watch(dir.path() + "/"));
    watch.Reset();
    // The same file named without any link is accepted, so the refusals above come from the links
    // and not from the file.
    EXPECT_TRUE(watch.Watch(dir.file("real/produtos.txt")));
}

TEST(ChangeWatch, TheLookupUsesNotificationsWhereItCanAndStampsElsewhere)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    WriteBytes(dir.file("produtos.txt"), "789;Arroz;R$ 1,00\n");
    // A second name for the same file, through a symbolic link, which Watch refuses.
    fs::create_symlink(dir.file("produtos.txt"), dir.file("link.txt"));
    roroz::ProductFile file;
    roroz::Product product;
    ASSERT_TRUE(file.Find("789", dir.file("produtos.txt").c_str(), "ro_roz.ini", product));
    EXPECT_TRUE(file.watched());
    // Writes elsewhere in the folder (an export's temporary file) cost no reload.
    WriteBytes(dir.file(".produtos.txt.tmp"), "789;Meio;R$ 2,00\n");
    ASSERT_TRUE(file.Find("789", dir.file("produtos.txt").c_str(), "ro_roz.ini", product));
    // The temporary file beside it caused no reload, so loads is still the single first read.
    EXPECT_EQ(file.loads(), 1u);
    // Through the link the lookup cannot watch, so watched() turns false and the stamps take over;
    // changing the name costs one load, bringing loads to 2.
    ASSERT_TRUE(file.Find("789", dir.file("link.txt").c_str(), "ro_roz.ini", product));
    EXPECT_FALSE(file.watched());
    EXPECT_EQ(file.loads(), 2u);
}

}  // namespace
