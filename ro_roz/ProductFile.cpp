#include "ProductFile.h"

#include "Text.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace roroz {
namespace {

// Longer than the coarsest file time stamp tick of common file systems.
constexpr long long kRacyWindowNs = 100'000'000;

long long Ns(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Within the tick of now. A time in the future beyond it (a clock stepped
// back, a share whose clock is ahead) is not: the stamps are compared as
// usual rather than the file read again at every lookup.
bool Recent(const timespec& t, long long now)
{
    return Ns(t) > now - kRacyWindowNs && Ns(t) < now + kRacyWindowNs;
}

}  // namespace

bool FileBytes::Allocate(std::size_t expected)
{
    size_ = 0;
    // One byte more than expected: a file that grew shows as not ending.
    limit_ = expected + 1;
    return memory_.Allocate(limit_);
}

template <typename Arrived>
bool FileBytes::ReadInto(int fd, Arrived arrived)
{
    // Pieces small enough that the indexer can follow close behind.
    constexpr std::size_t kPiece = 1u << 20;
    char* const base = static_cast<char*>(memory_.data());
    const std::size_t capacity = std::min(limit_, memory_.size());
    while (size_ < capacity) {
        const ssize_t n = ::read(fd, base + size_, std::min(kPiece, capacity - size_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        size_ += static_cast<std::size_t>(n);
        arrived(size_);
    }
    return true;
}

bool FileBytes::Read(const char* path)
{
    Release();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    Allocate(static_cast<std::size_t>(st.st_size)) && ReadInto(fd, [](std::size_t) {});
    ::close(fd);
    if (!ok)
        Release();
    return ok;
}

std::atomic<int> g_readPauseMs{0};

bool FileStamp::operator==(const FileStamp& o) const
{
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && Ns(mtime) == Ns(o.mtime) &&
           Ns(ctime) == Ns(o.ctime);
}

namespace {

FileStamp StampOf(const char* path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(path, &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

bool ReadAndIndex(Snapshot& snapshot, const char* path, const Layout& layout)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !snapshot.bytes.Allocate(static_cast<std::size_t>(st.st_size)))
        return false;
    const std::size_t expected = static_cast<std::size_t>(st.st_size);

    // One thread reads the file (and then checks its encoding) while this
    // one indexes the lines already in. progress holds the bytes in and, in
    // its top bit, that reading has ended: one atomic, so a waiter always
    // sees it change.
    constexpr std::uint64_t kEnded = std::uint64_t{1} << 63;
    std::atomic<std::uint64_t> progress{0};
    bool readOk = false;
    bool utf8 = true;
    auto readAll = [&] {
        readOk = snapshot.bytes.ReadInto(fd, [&](std::size_t n) {
            if (const int pause = g_readPauseMs.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            progress.store(n, std::memory_order_release);
            progress.notify_one();
        });
        const std::uint64_t total = progress.load(std::memory_order_relaxed);
        progress.store(total | kEnded, std::memory_order_release);
        progress.notify_one();
        if (readOk)
            utf8 = IsValidUtf8(std::string_view(snapshot.bytes.data(), static_cast<std::size_t>(total)));
    };
    std::thread reader;
    try {
        reader = std::thread(readAll);
    } catch (const std::system_error&) {
        readAll();  // no thread to be had: read first, then index
    }
    snapshot.index.BuildFrom(layout, snapshot.bytes.data(), expected, [&](std::size_t have) -> std::size_t {
        for (;;) {
            const std::uint64_t now = progress.load(std::memory_order_acquire);
            const std::size_t bytes = static_cast<std::size_t>(now & ~kEnded);
            if (bytes > have || (now & kEnded))
                return bytes;
            progress.wait(now, std::memory_order_acquire);
        }
    });
    if (reader.joinable())
        reader.join();
    if (!readOk)
        return false;
    snapshot.index.SetUtf8(utf8);
    return true;
}

// Reads both files into a new snapshot; null when the product file cannot
// be read. The stamps were taken before.
std::shared_ptr<Snapshot> Load(const std::string& path, const std::string& layoutPath, const FileStamp& stamp,
                               const FileStamp& layoutStamp)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!stamp.exists)
        return nullptr;
    Layout layout;
    {
        FileBytes layoutBytes;
        if (layoutBytes.Read(layoutPath.c_str()))
            layout = ParseLayout(layoutBytes.view());
    }
    auto snapshot = std::make_shared<Snapshot>();
    if (!ReadAndIndex(*snapshot, path.c_str(), layout))
        return nullptr;
    snapshot->path = path;
    snapshot->layoutPath = layoutPath;
    snapshot->stamp = stamp;
    snapshot->layoutStamp = layoutStamp;
    const long long t = Ns(now);
    snapshot->racy = Recent(stamp.mtime, t) || Recent(stamp.ctime, t) ||
                     (layoutStamp.exists && (Recent(layoutStamp.mtime, t) || Recent(layoutStamp.ctime, t)));
    return snapshot;
}

// A large index is given back to the system away from the lookups.
void Discard(std::shared_ptr<Snapshot> old)
{
    if (!old)
        return;
    try {
        std::thread([old = std::move(old)]() mutable { old.reset(); }).detach();
    } catch (const std::system_error&) {
        old.reset();
    }
}

}  // namespace

ProductFile::~ProductFile()
{
    Discard(std::move(current_));
}

std::optional<ProductFile::Folder> ProductFile::CurrentFolder()
{
    struct stat st {};
    if (::fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH) != 0)
        return std::nullopt;
    return Folder{st.st_dev, st.st_ino};
}

void ProductFile::Arm(const char* path, const char* layoutPath, FileStamp& stamp, FileStamp& layoutStamp)
{
    relative_ = path[0] != '/' || layoutPath[0] != '/';
    folder_ = CurrentFolder();
    stamp = StampOf(path);
    layoutStamp = StampOf(layoutPath);
}

bool ProductFile::LoadNow(const char* path, const char* layoutPath)
{
    // Another file (or none yet): there is nothing to answer from meanwhile.
    // The old copy goes first so that this load never holds two.
    job_.reset();  // a reload of the old file, if any, is of no use now
    failed_ = false;
    Discard(std::move(current_));
    FileStamp stamp, layoutStamp;
    Arm(path, layoutPath, stamp, layoutStamp);
    current_ = Load(path, layoutPath, stamp, layoutStamp);
    if (!current_)
        return false;
    ++loads_;
    return true;
}

void ProductFile::StartReload(const char* path, const char* layoutPath)
{
    auto job = std::make_shared<Job>();
    Arm(path, layoutPath, job->stamp, job->layoutStamp);
    if (failed_ && job->stamp == failedStamp_ && job->layoutStamp == failedLayoutStamp_)
        return;  // nothing changed since the reload that failed
    const std::string file = path, layout = layoutPath;
    try {
        std::thread([job, file, layout] {
            try {
                job->result = Load(file, layout, job->stamp, job->layoutStamp);
            } catch (...) {
                job->result = nullptr;  // out of memory: keep the old index
            }
            job->finished.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: read here, as a first load would.
        job->result = Load(file, layout, job->stamp, job->layoutStamp);
        job->finished.store(true, std::memory_order_release);
    }
    job_ = std::move(job);
}

void ProductFile::AdoptFinishedReload()
{
    if (!job_ || !job_->finished.load(std::memory_order_acquire))
        return;
    const std::shared_ptr<Job> job = std::move(job_);
    if (!job->result) {
        failed_ = true;
        failedStamp_ = job->stamp;
        failedLayoutStamp_ = job->layoutStamp;
        return;
    }
    failed_ = false;
    ++loads_;
    // The new index takes the place of the old at once; the old one is
    // freed after, elsewhere.
    Discard(std::exchange(current_, std::move(job->result)));
}

template <typename Midway>
bool ProductFile::Fresh(const Snapshot& s, Midway midway)
{
    // Two system calls; midway runs between them. They also see what no
    // notification would: writes through a shared mapping, a file system
    // mounted over the folder, changes made by other machines on a network
    // share. (The current directory, for relative names, was compared
    // before.)
    const bool fresh = !s.racy && StampOf(s.layoutPath.c_str()) == s.layoutStamp;
    midway();
    return fresh && StampOf(s.path.c_str()) == s.stamp;
}

bool ProductFile::Find(std::string_view scanned, const char* path, const char* layoutPath, Product& found)
{
    if (!path || !*path)
        return false;
    AdoptFinishedReload();
    // A name relative to a current directory that changed names another
    // file: like a new name, it is loaded before answering.
    const bool same = current_ && current_->path == path && current_->layoutPath == layoutPath &&
                      (!relative_ || CurrentFolder() == folder_);
    if (!same) {
        if (!LoadNow(path, layoutPath))
            return false;
    }
    const Snapshot* s = current_.get();
    // The index's two memory waits (table slot, then line) are started
    // before the file checks and so overlap them.
    bool prepared = s->index.Prepare(scanned, query_);
    if (prepared)
        s->index.PrefetchSlot(query_);
    if (same && !job_ && !Fresh(*s, [&] {
            if (prepared)
                s->index.PrefetchLine(query_);
        })) {
        if (!StampOf(path).exists) {
            // Gone: nothing is found until it is back.
            Discard(std::move(current_));
            return false;
        }
        // Read again beside the index in use, which answers meanwhile.
        StartReload(path, layoutPath);
        AdoptFinishedReload();  // done at once where no thread could be had
        s = current_.get();
        prepared = s->index.Prepare(scanned, query_);
    }
    if (!prepared)
        return false;
    const std::optional<std::size_t> offset = s->index.Find(query_);
    if (!offset)
        return false;
    s->index.ProductAt(*offset, found);
    return true;
}

}  // namespace roroz
