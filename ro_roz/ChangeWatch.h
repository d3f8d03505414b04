// Tells whether files changed since they were last read, with one
// non-blocking read of a kernel notification queue (inotify) instead of a
// stat() per file per lookup. Each watched name is covered by a watch on its
// folder (created, deleted, renamed over or away), one on the file itself
// (written, truncated, touched, through any of its links) and one on every
// folder above it (moved or deleted, which changes what the name means).
//
// Asking the queue is a system call. Where the kernel allows it (io_uring),
// the queue is also watched by a ring whose memory the kernel shares with
// this process: the kernel raises a flag there while it queues the
// notification, so a lookup only reads that flag, and asks the queue only
// when it is raised. The ring belongs to the thread that set the watches up;
// from another thread the queue is asked every time.
//
// Where notifications could miss a change, Watch() refuses and the caller
// compares time stamps instead: folders on network or user-space file
// systems (changes made by other machines raise no notification), names that
// pass through a symbolic link or "..", no notification queue to be had.
// Writes through a shared memory mapping raise no notification either; time
// stamps would not see them promptly, so nothing is lost there.
#pragma once

#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

struct io_uring;

namespace roroz {

class ChangeWatch {
public:
    // signalled: use the shared flag where the kernel allows it.
    explicit ChangeWatch(bool signalled = true);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Forgets every watch and every pending notification.
    void Reset();
    // Starts watching the file at path (relative to the current directory,
    // which the caller must check itself); the file need not exist yet.
    // False when notifications cannot be trusted for it.
    bool Watch(const std::string& path);
    // True when anything watched changed since the watches were set up
    // (and from then on, until Reset).
    bool Changed();
    // Whether the shared flag is in use (for tests and benchmarks).
    bool signalled() const { return ring_ != nullptr; }

private:
    struct Entry {
        int wd;
        std::string name;  // child of interest in that folder; empty: any event
    };
    bool Add(const std::string& target, unsigned mask, std::string name);
    void StartRing();
    bool ArmRing();
    void StopRing();
    // False only when, as far as the shared flag tells, nothing arrived.
    bool MayHaveChanged();

    bool signalled_;
    std::unique_ptr<io_uring> ring_;
    pthread_t owner_{};
    int fd_ = -1;
    bool changed_ = false;
    std::vector<Entry> entries_;
};

}  // namespace roroz
