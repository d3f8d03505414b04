/*
 * POSIX helpers that test for, read and write whole files. ReadAll and WriteFile each open one
 * descriptor, loop over it and close it. ReplaceAtomically writes to a temporary sibling and
 * renames it over the target, using WriteFully for the write loop and CurrentUmask to give the new
 * file the mode a fresh creation would get. Every failing call returns false and keeps errno from
 * the step that failed, saving it across the close or unlink that follows.
 */
#include "FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fileutil {
namespace {

// Loops because write may accept fewer bytes than asked for. EINTR retries; any other error
// returns false with write's errno. Empty content returns true without a call.
bool WriteFully(int fd, const std::string& content)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The process's file creation mask, read without changing it (umask()
// would change it for every thread meanwhile).
mode_t CurrentUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 022;
    char buffer[4096];
    // One read of at most 4095 bytes leaves room for the terminating NUL; a Umask line past that
    // point falls back to 022.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return 022;
    buffer[n] = '\0';
    const char* at = std::strstr(buffer, "Umask:");
    // The value after the label is octal: "0027" gives 027.
    return at ? static_cast<mode_t>(std::strtol(at + 6, nullptr, 8)) : 022;
}

}  // namespace

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool ReadAll(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool ReplaceAtomically(const std::string& path, const std::string& content, unsigned mode)
{
    std::string pattern = path + ".XXXXXX";
    // mkstemp rewrites the six X's in place, so it needs a writable NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    const std::string tempPath(name.data());
    // As a file created anew would get it: the mode less the creation mask.
    const mode_t wanted = static_cast<mode_t>(mode) & ~CurrentUmask();
    // mkstemp creates the file with mode 0600, hence the fchmod; mode 0644 under umask 027 becomes
    // 0640. fsync flushes the data before the rename makes it visible under path.
    bool ok = ::fchmod(fd, wanted) == 0 && WriteFully(fd, content) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        errno = saved;
    }
    return ok;
}

bool WriteFile(const std::string& path, const std::string& content)
{
    // The creation mask decides (a data folder shared with a group).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Unlike ReplaceAtomically, a failure part way leaves path truncated or partly written.
    bool ok = WriteFully(fd, content);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok;
}

}  // namespace fileutil
