// A fresh folder under /tmp, removed with everything in it at scope end,
// and a guard that restores the current directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testsupport {

// mkdtemp makes the folder, and copying is deleted so that one object alone removes it.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/durorido-test.XXXXXX";
        // mkdtemp overwrites the X's in place, so pattern holds the created path afterwards. On
        // failure it throws before path_ is set.
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The folder with a trailing "/", as AppFolder holds it.
    std::string folder() const { return path_ + "/"; }
    // This only builds the path; nothing is created on disk.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class CurrentDirGuard {
public:
    // The old directory is saved before the change. If the change throws, the destructor never
    // runs, so nothing is restored.
    explicit CurrentDirGuard(const std::string& dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

private:
    std::filesystem::path old_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // trunc replaces any earlier content, and a failed write throws with the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string, which the shutdown test's polling relies on.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
