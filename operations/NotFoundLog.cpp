/*
 * Appends each not-found scan as one CSV line to the day's file and keeps that day's counts per
 * barcode in memory. Record and Today both call StartDay first. On a new local day it clears the
 * counts, deletes files older than the keep period, and rebuilds the counts and the line total
 * from any existing file for that day. Paths join folder_ and the file name directly, so folder_
 * must be empty or end with a separator.
 */
#include "NotFoundLog.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

#include "LocalTime.h"

namespace {

constexpr const char* kPrefix = "nao-cadastrados-";
constexpr const char* kBom = "\xEF\xBB\xBF";

// The fields of one line of the file, quotes undone.
std::vector<std::string> SplitCsv(const std::string& line)
{
    // Starts with one empty field, so an empty line gives one field and n separators outside
    // quotes give n+1 fields. Example: a;"b;""c""" gives a and b;"c".
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::string NotFoundLog::FileName(std::time_t day)
{
    return kPrefix + LocalTimeText(day, "%Y-%m-%d") + ".csv";
}

std::string NotFoundLog::PathFor(std::time_t day) const
{
    return folder_ + FileName(day);
}

std::string NotFoundLog::CsvField(const std::string& value)
{
    std::string v = value;
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    // Line breaks are already blanks, so only ';' and '"' force quoting. For example, ab;c becomes
    // "ab;c" and x"y becomes "x""y".
    if (v.find_first_of(";\"") == std::string::npos)
        return v;
    std::string out = "\"";
    for (char c : v) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

void NotFoundLog::StartDay(std::time_t now)
{
    // A new day is detected by comparing the local date text, so a clock set back to an earlier
    // day starts that day again.
    const std::string day = LocalTimeText(now, "%Y-%m-%d");
    if (day == day_)
        return;
    day_ = day;
    counts_.clear();
    lines_ = 0;
    RemoveOld(now);
    std::ifstream in(PathFor(now), std::ios::binary);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;  // the column names
            continue;
        }
        const std::vector<std::string> fields = SplitCsv(line);
        // The barcode is the fourth column. Lines with fewer fields are skipped and do not count
        // toward the daily limit.
        if (fields.size() >= 4) {
            ++counts_[fields[3]];
            ++lines_;
        }
    }
}

bool NotFoundLog::Record(std::time_t now, uint16_t terminal, const std::string& address, const std::string& barcode)
{
    StartDay(now);
    if (lines_ >= kMaxLinesADay)
        return false;
    const std::string path = PathFor(now);
    // Checked before fopen creates the file, so only a new file gets the byte-order mark and the
    // column names.
    const bool fresh = ::access(path.c_str(), F_OK) != 0;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    std::string text;
    if (fresh)
        text = std::string(kBom) + "hora;terminal;endereco;codigo\r\n";
    text += LocalTimeText(now, "%Y-%m-%d %H:%M:%S") + ";" + std::to_string(terminal) + ";" + CsvField(address) + ";" +
            CsvField(barcode) + "\r\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    // The counts change only after the line is fully written and the file closed, so memory
    // matches the file.
    if (ok && closed) {
        ++counts_[barcode];
        ++lines_;
    }
    return ok && closed;
}

std::vector<std::pair<std::string, int>> NotFoundLog::Today(std::time_t now)
{
    StartDay(now);
    std::vector<std::pair<std::string, int>> out(counts_.begin(), counts_.end());
    // counts_ is ordered by barcode and the sort is stable, so equal counts stay in barcode order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

void NotFoundLog::RemoveOld(std::time_t now)
{
    // Files whose names sort before the name for now minus 90 days are removed; the file of that
    // day itself stays.
    const std::string oldest = FileName(now - static_cast<std::time_t>(kKeepDays) * 86400);
    DIR* dir = ::opendir(folder_.empty() ? "." : folder_.c_str());
    if (!dir)
        return;
    std::vector<std::string> old;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Names sort as their dates do.
        if (name.size() == oldest.size() && name.rfind(kPrefix, 0) == 0 && name.compare(name.size() - 4, 4, ".csv") == 0 &&
            name < oldest)
            old.push_back(name);
    }
    ::closedir(dir);
    // The names are collected first and removed after closedir, so readdir never walks a folder
    // that is changing.
    for (const std::string& name : old)
        ::unlink((folder_ + name).c_str());
}
