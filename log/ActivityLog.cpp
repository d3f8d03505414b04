/*
 * Keeps one activity log file for the whole process. The first LogInit stores the file name, size
 * limit and cut count, and LogWrite then appends stamped lines under one mutex, reopening the file
 * for each line. When a write leaves the file larger than the limit, Trim rewrites it without its
 * oldest lines and keeps the first line, so the creation banner survives. The settings are plain
 * globals that LogWrite reads without the lock, which works because LogInit sets them before
 * g_initialised becomes true.
 */
#include "ActivityLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "FileUtil.h"

namespace {

// LogWrite checks this without the lock. LogInit sets it last, so a writer that sees true also
// sees the file name and limits.
std::atomic<bool> g_initialised{false};
std::atomic<int32_t> g_debugLevel{0};
std::mutex g_lock;
// Set once by the first LogInit, before any other thread may write.
std::string g_fileName;
int32_t g_maxSize = 0;
int32_t g_cutLines = 0;

constexpr const char* kLineEnd = "\r\n";

// Day/month/four-digit year and hours:minutes:seconds, as the shop's
// Brazilian locale shows them.
std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[32];
    char time[32];
    std::strftime(date, sizeof date, "%d/%m/%Y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return std::string(date) + "-" + time + "-";
}

bool AppendEntry(const std::string& line)
{
    // A missing file is created with "wb" and gets the three-line banner ahead of the entry; an
    // existing file is only appended to.
    const bool fresh = !fileutil::Exists(g_fileName);
    std::FILE* f = std::fopen(g_fileName.c_str(), fresh ? "wb" : "ab");
    if (!f)
        return false;
    std::string out;
    if (fresh) {
        out += "**********************************\r\n";
        out += "*           LOG creation         *\r\n";
        out += "**********************************\r\n";
    }
    out += line;
    out += kLineEnd;
    // Each failure is kept in ok, but the later steps still run, so the file is closed even after
    // a failed write.
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

long FileSize(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    // Stays -1 when the file cannot be opened or the seek fails.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Drops lines 2 to n+1 (the first line, normally the creation banner, stays).
void Trim()
{
    std::FILE* f = std::fopen(g_fileName.c_str(), "rb");
    if (!f)
        return;
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk)
        return;

    std::vector<std::string_view> lines;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        // A line may end in "\r", "\n" or "\r\n"; a last line with no ending is kept too.
        std::size_t end = rest.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, end));
        std::size_t next = end + 1;
        if (rest[end] == '\r' && next < rest.size() && rest[next] == '\n')
            ++next;
        rest.remove_prefix(next);
    }

    long long cut = g_cutLines;
    if (static_cast<long long>(lines.size()) <= cut)
        cut = static_cast<long long>(lines.size()) - 1;
    if (cut < 1)
        return;

    std::string out;
    out.reserve(bytes.size());
    // The rewritten file uses "\r\n" endings, whatever endings the old one had.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= 1 && static_cast<long long>(i) <= cut)
            continue;
        out += lines[i];
        out += kLineEnd;
    }
    // A failed write-back must leave the file as it was.
    fileutil::ReplaceAtomically(g_fileName, out, 0666);
}

}  // namespace

bool LogInit(const std::string& fileName, int32_t maxSize, int32_t cutLines, int32_t debugLevel)
{
    bool result = false;
    // Only the first call stores settings; later calls keep the first file name and limits.
    if (!g_initialised.load()) {
        g_debugLevel = debugLevel;
        g_fileName = fileName;
        g_maxSize = maxSize;
        g_cutLines = cutLines;
        g_initialised = true;
        LogWrite(0, "*******************************************");
        LogWrite(0, "*            New Log Section              *");
        LogWrite(0, "*******************************************");
        result = true;
    }
    // On the first call the new level equals the stored one, so the level line is always written.
    // Later calls may raise the level but never lower it.
    if (debugLevel >= g_debugLevel.load()) {
        g_debugLevel = debugLevel;
        LogWrite(0, "Debug_Level=" + std::to_string(debugLevel));
    }
    return result;
}

void LogWrite(int32_t level, std::string_view text)
{
    if (!g_initialised.load() || level > g_debugLevel.load())
        return;
    std::lock_guard<std::mutex> guard(g_lock);

    // Works on a copy because text is a view the caller owns; bytes 26 and 0 become '@'.
    std::string copy(text);
    for (char& c : copy) {
        if (c == 26 || c == 0)
            c = '@';
    }
    if (!AppendEntry(Stamp() + copy))
        return;
    // The size is measured after every line, so a trim runs on every write for as long as the file
    // stays over the limit after trimming.
    const long size = FileSize(g_fileName);
    if (size > g_maxSize)
        Trim();
}

std::string BoolToText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

namespace activity_log_testing {

void Reset()
{
    // Taking the lock keeps the reset from landing in the middle of a write.
    std::lock_guard<std::mutex> guard(g_lock);
    g_initialised = false;
    g_debugLevel = 0;
    g_fileName.clear();
    g_maxSize = 0;
    g_cutLines = 0;
}

}  // namespace activity_log_testing
