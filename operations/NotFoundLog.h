// Every scan that found nothing, for the staff to add the products: appended
// to a daily file "nao-cadastrados-AAAA-MM-DD.csv" in the program's folder
// (UTF-8 with a byte-order mark so that spreadsheets open it, fields
// separated by ";"), and counted by barcode for the day. A day keeps at most
// 100,000 lines; files older than 90 days are removed. No widgets; the
// clock comes from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

class NotFoundLog {
public:
    static constexpr std::size_t kMaxLinesADay = 100000;
    static constexpr int kKeepDays = 90;

    explicit NotFoundLog(std::string folder) : folder_(std::move(folder)) {}

    // Appends one scan; false when the file could not be written (or the
    // day is full). A new day starts a new file and new counts.
    bool Record(std::time_t now, uint16_t terminal, const std::string& address, const std::string& barcode);
    // The day's barcodes and how often each was not found, most frequent
    // first (equal counts by barcode).
    std::vector<std::pair<std::string, int>> Today(std::time_t now);
    // The day's file (it may not exist yet).
    std::string PathFor(std::time_t day) const;
    // Removes the files of more than 90 days before now.
    void RemoveOld(std::time_t now);

    static std::string FileName(std::time_t day);
    // A field as the file writes it: quoted when it holds ";", a quote or a
    // line break (quotes doubled; line breaks become blanks).
    static std::string CsvField(const std::string& value);

private:
    // Starts the day of now if it is not the current one: its counts from
    // its file, if any (the program may have restarted).
    void StartDay(std::time_t now);

    std::string folder_;
    std::string day_;
    std::map<std::string, int> counts_;
    std::size_t lines_ = 0;
};
