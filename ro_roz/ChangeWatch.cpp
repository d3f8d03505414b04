#include "ChangeWatch.h"

#include <cerrno>
#include <cstring>
#include <liburing.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace roroz {
namespace {

// File systems whose every change passes through this machine's kernel, so
// that a notification is raised for it.
bool IsLocalFileSystem(const std::string& folder)
{
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x794C7630:  // overlayfs (containers)
    case 0x4D44:      // vfat (USB sticks)
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
        return true;
    default:
        return false;  // nfs, cifs/smb, fuse, 9p, ...: changes from elsewhere raise nothing
    }
}

constexpr unsigned kSelf = IN_MOVE_SELF | IN_DELETE_SELF;
constexpr unsigned kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | kSelf | IN_ONLYDIR;
constexpr unsigned kFileMask = IN_MODIFY | IN_ATTRIB | kSelf;

}  // namespace

ChangeWatch::ChangeWatch(bool signalled) : signalled_(signalled) {}

ChangeWatch::~ChangeWatch()
{
    Reset();
}

void ChangeWatch::StartRing()
{
    // Completions are taken when this thread asks for them, never by
    // interrupting it; the kernel raises the shared flag instead.
    auto ring = std::make_unique<io_uring>();
    if (::io_uring_queue_init(8, ring.get(), IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG) != 0)
        return;  // no io_uring here (old kernel, or refused by policy): ask the queue each time
    ring_ = std::move(ring);
    owner_ = ::pthread_self();
    if (!ArmRing())
        StopRing();
}

bool ChangeWatch::ArmRing()
{
    // One request that stays: it completes each time the queue turns readable.
    io_uring_sqe* sqe = ::io_uring_get_sqe(ring_.get());
    if (!sqe)
        return false;
    ::io_uring_prep_poll_multishot(sqe, fd_, POLLIN);
    return ::io_uring_submit(ring_.get()) == 1;
}

void ChangeWatch::StopRing()
{
    if (ring_)
        ::io_uring_queue_exit(ring_.get());
    ring_.reset();
}

bool ChangeWatch::MayHaveChanged()
{
    if (!ring_ || !::pthread_equal(owner_, ::pthread_self()))
        return true;
    auto flags = [this] { return __atomic_load_n(ring_->sq.kflags, __ATOMIC_ACQUIRE); };
    if (!(flags() & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) && ::io_uring_cq_ready(ring_.get()) == 0)
        return false;
    // Let the kernel finish its pending work (which lowers the flag), take
    // every completion, including those kept aside when the completion
    // queue was full, and arm the request again if it ended (a full queue
    // ends it). The notification queue is read after this, so anything
    // queued later raises the flag anew.
    bool ended = false;
    do {
        if (::io_uring_get_events(ring_.get()) < 0) {
            StopRing();
            return true;
        }
        io_uring_cqe* cqe;
        unsigned head;
        unsigned seen = 0;
        io_uring_for_each_cqe(ring_.get(), head, cqe)
        {
            ++seen;
            if (!(cqe->flags & IORING_CQE_F_MORE))
                ended = true;
        }
        ::io_uring_cq_advance(ring_.get(), seen);
    } while (flags() & IORING_SQ_CQ_OVERFLOW);
    if (ended && !ArmRing())
        StopRing();
    return true;
}

void ChangeWatch::Reset()
{
    // The ring holds the queue open: it goes first.
    StopRing();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    changed_ = false;
    entries_.clear();
}

bool ChangeWatch::Add(const std::string& target, unsigned mask, std::string name)
{
    // Several names may share a folder: masks add up instead of replacing.
    const int wd = ::inotify_add_watch(fd_, target.c_str(), mask | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0)
        return false;
    entries_.push_back({wd, std::move(name)});
    return true;
}

bool ChangeWatch::Watch(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return false;
    if (fd_ < 0) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return false;
        if (signalled_)
            StartRing();
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == ".." || !IsLocalFileSystem(folder))
        return false;

    // Every folder on the way down: a real folder, watched for being moved
    // or deleted; the file's own folder also for its entries. The current
    // directory itself is the caller's to check.
    bool folderWatched = false;
    std::size_t from = path.front() == '/' ? 1 : 0;
    for (std::size_t end; (end = path.find('/', from)) != std::string::npos; from = end + 1) {
        const std::string component = path.substr(from, end - from);
        const std::string prefix = path.substr(0, end);
        const bool isFolder = prefix == folder;
        struct stat st {};
        if (component.empty() || component == ".." || ::lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !Add(prefix, isFolder ? kFolderMask : kSelf | IN_ONLYDIR, isFolder ? name : std::string()))
            return false;
        folderWatched = folderWatched || isFolder;
    }
    if (!folderWatched && !Add(folder, kFolderMask, name))
        return false;

    // The file itself, when there is one: writes through any of its links.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode))
        return false;
    return Add(path, kFileMask, std::string());
}

bool ChangeWatch::Changed()
{
    if (changed_ || fd_ < 0)
        return true;
    if (!MayHaveChanged())
        return false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return false;
        if (n <= 0) {
            changed_ = true;  // the queue is broken: trust nothing
            return true;
        }
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            // Overflow (events lost), a watch gone, or a watched folder or
            // file moved or deleted: what the names mean may have changed.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT | kSelf)) {
                changed_ = true;
                continue;
            }
            for (const Entry& entry : entries_) {
                if (entry.wd != event->wd)
                    continue;
                // A folder's event names its child (padded with zeros); a
                // file's own event names nothing.
                if (event->len == 0 ? entry.name.empty() : entry.name == event->name)
                    changed_ = true;
            }
        }
        if (changed_)
            return true;
    }
}

}  // namespace roroz
