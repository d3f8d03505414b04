#include "ProductFile.h"

#include "Text.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace roroz {
namespace {

// Longer than the coarsest file time stamp tick of common file systems.
constexpr long long kRacyWindowNs = 100'000'000;
constexpr std::size_t kPage = 4096;

long long Ns(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool Recent(const timespec& t, long long now)
{
    return Ns(t) > now - kRacyWindowNs;
}

}  // namespace

bool FileBytes::Reserve(std::size_t capacity)
{
    capacity = (capacity + kPage - 1) / kPage * kPage;
    if (capacity <= capacity_)
        return true;
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::madvise(p, capacity, MADV_HUGEPAGE);
    if (data_) {
        std::memcpy(p, data_, size_);
        ::munmap(data_, capacity_);
    }
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return true;
}

void FileBytes::Release()
{
    if (data_)
        ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool FileBytes::Allocate(std::size_t expected)
{
    Release();
    return Reserve(expected + 1);
}

template <typename Arrived>
bool FileBytes::ReadInto(int fd, Arrived arrived)
{
    // Pieces small enough that the indexer can follow close behind.
    constexpr std::size_t kPiece = 1u << 20;
    while (size_ < capacity_) {
        const ssize_t n = ::read(fd, data_ + size_, std::min(kPiece, capacity_ - size_));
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

bool ProductFile::Stamp::operator==(const Stamp& o) const
{
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && Ns(mtime) == Ns(o.mtime) &&
           Ns(ctime) == Ns(o.ctime);
}

ProductFile::Stamp ProductFile::StampOf(const char* path)
{
    Stamp s;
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

bool ProductFile::ReadAndIndex(const char* path, const Layout& layout)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !bytes_.Allocate(static_cast<std::size_t>(st.st_size)))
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
        readOk = bytes_.ReadInto(fd, [&](std::size_t n) {
            progress.store(n, std::memory_order_release);
            progress.notify_one();
        });
        const std::uint64_t total = progress.load(std::memory_order_relaxed);
        progress.store(total | kEnded, std::memory_order_release);
        progress.notify_one();
        if (readOk)
            utf8 = IsValidUtf8(std::string_view(bytes_.data(), static_cast<std::size_t>(total)));
    };
    std::thread reader;
    try {
        reader = std::thread(readAll);
    } catch (const std::system_error&) {
        readAll();  // no thread to be had: read first, then index
    }
    index_.BuildFrom(layout, bytes_.data(), expected, [&](std::size_t have) -> std::size_t {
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
    if (!readOk) {
        index_.Clear();
        bytes_.Release();
        return false;
    }
    index_.SetUtf8(utf8);
    return true;
}

std::optional<ProductFile::Folder> ProductFile::CurrentFolder()
{
    struct stat st {};
    if (::fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH) != 0)
        return std::nullopt;
    return Folder{st.st_dev, st.st_ino};
}

bool ProductFile::Reload(const char* path, const char* layoutPath)
{
    // Let go of the old copy first so that a reload never holds two.
    index_.Clear();
    bytes_.Release();
    loaded_ = false;

    // Watches are set up before anything is read: a change from then on
    // shows at the next lookup.
    watch_.Reset();
    relative_ = path[0] != '/' || layoutPath[0] != '/';
    folder_ = CurrentFolder();
    watched_ = watch_.Watch(path) && watch_.Watch(layoutPath);
    if (!watched_)
        watch_.Reset();

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Stamps are taken before reading: a change during the read shows as a
    // different stamp at the next lookup.
    const Stamp stamp = StampOf(path);
    const Stamp layoutStamp = StampOf(layoutPath);

    Layout layout;
    {
        FileBytes layoutBytes;
        if (layoutBytes.Read(layoutPath))
            layout = ParseLayout(layoutBytes.view());
    }
    if (!stamp.exists || !ReadAndIndex(path, layout))
        return false;
    ++loads_;
    path_ = path;
    layoutPath_ = layoutPath;
    stamp_ = stamp;
    layoutStamp_ = layoutStamp;
    const long long t = Ns(now);
    racy_ = Recent(stamp.mtime, t) || Recent(stamp.ctime, t) ||
            (layoutStamp.exists && (Recent(layoutStamp.mtime, t) || Recent(layoutStamp.ctime, t)));
    loaded_ = true;
    return true;
}

template <typename Midway>
bool ProductFile::Fresh(const char* path, const char* layoutPath, Midway midway)
{
    if (!loaded_ || path_ != path || layoutPath_ != layoutPath)
        return false;
    // Two system calls at most; midway runs between them.
    bool fresh;
    if (watched_) {
        fresh = !relative_ || (folder_ && CurrentFolder() == folder_);
        midway();
        return fresh && !watch_.Changed();
    }
    fresh = !racy_ && StampOf(layoutPath) == layoutStamp_;
    midway();
    return fresh && StampOf(path) == stamp_;
}

bool ProductFile::Find(std::string_view scanned, const char* path, const char* layoutPath, Product& found)
{
    if (!path || !*path)
        return false;
    // The index's two memory waits (table slot, then line) are started
    // before the file checks and so overlap them.
    bool prepared = loaded_ && index_.Prepare(scanned, query_);
    if (prepared)
        index_.PrefetchSlot(query_);
    if (!Fresh(path, layoutPath, [&] {
            if (prepared)
                index_.PrefetchLine(query_);
        })) {
        if (!Reload(path, layoutPath))
            return false;
        prepared = index_.Prepare(scanned, query_);  // the layout may have changed
    }
    if (!prepared)
        return false;
    const std::optional<std::size_t> offset = index_.Find(query_);
    if (!offset)
        return false;
    index_.ProductAt(*offset, found);
    return true;
}

}  // namespace roroz
