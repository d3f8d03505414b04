// The product file and its layout as last read, reloaded whenever either
// file changed, as their stamps (identity, size, modification and change
// times) tell at each lookup. Called from one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "Layout.h"
#include "MappedMemory.h"
#include "ProductIndex.h"

namespace roroz {

// A private copy of a file's bytes, in memory of its own (MappedMemory).
class FileBytes {
public:
    // Reads the whole regular file; false when it cannot.
    bool Read(const char* path);
    // Reads the open regular file fd of expected bytes, calling arrived(n)
    // each time the first n bytes are in place; false on a read error. The
    // buffer never moves: bytes beyond expected (a file still growing) are
    // left for the next reload.
    bool Allocate(std::size_t expected);
    template <typename Arrived>
    bool ReadInto(int fd, Arrived arrived);
    const char* data() const { return static_cast<const char*>(memory_.data()); }
    void Release()
    {
        memory_.Release();
        size_ = 0;
    }
    std::string_view view() const { return {data(), size_}; }

private:
    MappedMemory memory_;
    std::size_t size_ = 0;
    std::size_t limit_ = 0;  // bytes to read at most
};

// When a product file was last seen: its identity, size and times.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const;
};

// A product file as read once: its bytes, their index and the stamps both
// files had before the read.
struct Snapshot {
    FileBytes bytes;
    ProductIndex index;
    std::string path;
    std::string layoutPath;
    FileStamp stamp;
    FileStamp layoutStamp;
    // Changed within the file system's time stamp tick of the read: the
    // stamps could miss a rewrite that follows.
    bool racy = false;
};

// Slows every read of a product file by this many milliseconds a piece:
// lets tests see a reload under way. 0 outside tests.
extern std::atomic<int> g_readPauseMs;

class ProductFile {
public:
    ProductFile() = default;
    ~ProductFile();
    ProductFile(const ProductFile&) = delete;
    ProductFile& operator=(const ProductFile&) = delete;

    // Finds scanned in the product file at path, reading the layout from
    // layoutPath. The first lookup of a file (or of another file) loads it
    // before answering. When the file or its layout changed since, the
    // lookup starts reading it again on a thread of its own and answers
    // from the index it has until the new one is complete, which then takes
    // its place at once; a reload that fails keeps the old index and is
    // tried again at the next change. A file that no longer exists is not
    // found. False when not found or when the file cannot be read.
    bool Find(std::string_view scanned, const char* path, const char* layoutPath, Product& found);

    // How often an index was (re)built and put in place; for tests and
    // benchmarks.
    unsigned long loads() const { return loads_; }
    // Whether a reload runs beside the index in use.
    bool reloading() const { return job_ != nullptr; }

private:
    // The current directory's identity, for names relative to it.
    struct Folder {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator==(const Folder&) const = default;
    };
    static std::optional<Folder> CurrentFolder();
    // A reload on its own thread; the thread holds the job, not the file.
    struct Job {
        std::atomic<bool> finished{false};
        std::shared_ptr<Snapshot> result;  // null: the read failed
        FileStamp stamp, layoutStamp;
    };

    template <typename Midway>
    bool Fresh(const Snapshot& s, Midway midway);
    // Takes the stamps (and the current directory, for relative names)
    // before anything is read, so that a change from then on shows at a
    // later lookup.
    void Arm(const char* path, const char* layoutPath, FileStamp& stamp, FileStamp& layoutStamp);
    bool LoadNow(const char* path, const char* layoutPath);
    void StartReload(const char* path, const char* layoutPath);
    void AdoptFinishedReload();

    std::shared_ptr<Snapshot> current_;
    std::shared_ptr<Job> job_;
    // The stamps of the last reload that failed: not tried again until the
    // files change once more.
    bool failed_ = false;
    FileStamp failedStamp_, failedLayoutStamp_;
    bool relative_ = false;  // a name depends on the current directory
    std::optional<Folder> folder_;
    unsigned long loads_ = 0;
    ProductIndex::Query query_;
};

}  // namespace roroz
