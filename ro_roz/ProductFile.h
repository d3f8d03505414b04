// The product file and its layout as last read, reloaded whenever either
// file changed. Called from one thread at a time.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

#include "ChangeWatch.h"
#include "Layout.h"
#include "ProductIndex.h"

namespace roroz {

// A private copy of a file's bytes, in memory of its own (large copies on
// huge pages where the system allows, which makes reading them in cheaper).
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { Release(); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Reads the whole regular file; false when it cannot.
    bool Read(const char* path);
    // Reads the open regular file fd of expected bytes, calling arrived(n)
    // each time the first n bytes are in place; false on a read error. The
    // buffer never moves: bytes beyond expected (a file still growing) are
    // left for the next reload.
    bool Allocate(std::size_t expected);
    template <typename Arrived>
    bool ReadInto(int fd, Arrived arrived);
    const char* data() const { return data_; }
    void Release();
    std::string_view view() const { return {data_, size_}; }

private:
    bool Reserve(std::size_t capacity);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class ProductFile {
public:
    // Finds scanned in the product file at path, reading the layout from
    // layoutPath; reloads first when either file changed since last time.
    // False when not found or when the file cannot be read.
    bool Find(std::string_view scanned, const char* path, const char* layoutPath, Product& found);

    // How often the index was (re)built; for tests and benchmarks.
    unsigned long loads() const { return loads_; }
    // Whether changes are seen through notifications rather than stamps.
    bool watched() const { return watched_; }
    // And whether they arrive through the kernel's shared flag.
    bool signalled() const { return watched_ && watch_.signalled(); }

private:
    struct Stamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool operator==(const Stamp& o) const;
    };
    static Stamp StampOf(const char* path);
    // The current directory's identity, for names relative to it.
    struct Folder {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator==(const Folder&) const = default;
    };
    static std::optional<Folder> CurrentFolder();
    template <typename Midway>
    bool Fresh(const char* path, const char* layoutPath, Midway midway);
    bool Reload(const char* path, const char* layoutPath);
    bool ReadAndIndex(const char* path, const Layout& layout);

    bool loaded_ = false;
    // Changes are seen through notifications rather than by comparing both
    // files' stamps (two stat() calls per lookup).
    bool watched_ = false;
    bool relative_ = false;  // a name depends on the current directory
    std::optional<Folder> folder_;
    ChangeWatch watch_;
    // Without notifications: a file changed within the file system's
    // timestamp granularity of our read could change again without a new
    // time stamp: read it again.
    bool racy_ = false;
    unsigned long loads_ = 0;
    std::string path_;
    std::string layoutPath_;
    Stamp stamp_;
    Stamp layoutStamp_;
    FileBytes bytes_;
    ProductIndex index_;
    ProductIndex::Query query_;
};

}  // namespace roroz
