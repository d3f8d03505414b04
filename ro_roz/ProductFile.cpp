#include "ProductFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace roroz {
namespace {

// Longer than the coarsest file time stamp tick of common file systems.
constexpr long long kRacyWindowNs = 100'000'000;
constexpr std::size_t kHugePage = 2u << 20;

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
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    if (capacity <= capacity_)
        return true;
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        return false;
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

bool FileBytes::Read(const char* path)
{
    Release();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Reserve(static_cast<std::size_t>(st.st_size) + 1);
    while (ok) {
        // A file that grew while we read it: take the rest too.
        if (size_ == capacity_ && !Reserve(capacity_ * 2)) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
        if (n < 0) {
            if (errno != EINTR)
                ok = false;
            continue;
        }
        if (n == 0)
            break;
        size_ += static_cast<std::size_t>(n);
    }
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

bool ProductFile::Reload(const char* path, const char* layoutPath, const Stamp& layoutStamp)
{
    // Let go of the old copy first so that a reload never holds two.
    index_.Clear();
    bytes_.Release();
    loaded_ = false;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Stamps are taken before reading: a change during the read shows as a
    // different stamp at the next lookup.
    const Stamp stamp = StampOf(path);

    Layout layout;
    {
        FileBytes layoutBytes;
        if (layoutBytes.Read(layoutPath))
            layout = ParseLayout(layoutBytes.view());
    }
    if (!stamp.exists || !bytes_.Read(path))
        return false;

    ++loads_;
    index_.Build(layout, bytes_.view());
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

bool ProductFile::Find(std::string_view scanned, const char* path, const char* layoutPath, Product& found)
{
    if (!path || !*path)
        return false;
    const Stamp layoutStamp = StampOf(layoutPath);
    const bool fresh = loaded_ && !racy_ && path_ == path && layoutPath_ == layoutPath &&
                       layoutStamp == layoutStamp_ && StampOf(path) == stamp_;
    if (!fresh && !Reload(path, layoutPath, layoutStamp))
        return false;
    const std::optional<std::size_t> offset = index_.Find(scanned);
    if (!offset)
        return false;
    index_.ProductAt(*offset, found);
    return true;
}

}  // namespace roroz
