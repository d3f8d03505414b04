// The terminals as staff follow them: who is connected, from where, since
// when, what each scanned last and how often today; terminals silent for
// too long; addresses that left and did not come back; scans per hour,
// found and not found, per terminal address and in total, for today and the
// last 30 days. In memory, with fixed bounds (the connections the link
// library allows; 30 days of hourly counts). No widgets; the clock comes
// from the caller.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TerminalBoard {
public:
    static constexpr int kKeepDays = 30;

    struct Row {
        uint16_t number = 0;
        std::string address;
        std::time_t since = 0;
        std::string lastBarcode;        // empty before the first scan
        std::optional<bool> lastFound;
        std::time_t lastScan = 0;       // 0 before the first scan
        int scansToday = 0;             // of this address
        bool silent = false;            // connected and no scan for longer than the limit
    };
    struct Hours {
        std::array<int, 24> found{};
        std::array<int, 24> notFound{};
    };

    void Connected(uint16_t terminal, const std::string& address, std::time_t now);
    void Disconnected(uint16_t terminal, std::time_t now);
    void Scanned(uint16_t terminal, const std::string& barcode, bool found, std::time_t now);

    // The connected terminals by number; silent when connected (or last
    // scanned) longer than silentHours ago (0: never).
    std::vector<Row> Rows(std::time_t now, int silentHours) const;
    // Addresses gone for `minutes` and not back since: each told once.
    std::vector<std::string> TakeGone(std::time_t now, int minutes);
    // Today's scans per hour: in total, and per address.
    Hours Today(std::time_t now) const;
    std::map<std::string, Hours> TodayByAddress(std::time_t now) const;
    // The last 30 days, one line per day, hour and address with scans:
    // "dia;hora;endereco;encontrados;nao_encontrados", UTF-8 with a mark.
    std::string StatisticsCsv(std::time_t now) const;

private:
    struct Terminal {
        std::string address;
        std::time_t since = 0;
        std::string lastBarcode;
        std::optional<bool> lastFound;
        std::time_t lastScan = 0;
    };
    static std::string Day(std::time_t t);
    void Trim(std::time_t now);
    // The hour a scan falls in, worked out again only when the clock leaves
    // it: local time is not free, and every answer counts a scan.
    void EnterHour(std::time_t now);

    std::map<uint16_t, Terminal> terminals_;
    std::map<std::string, std::time_t> gone_;  // address -> when it left
    // day "AAAA-MM-DD" -> address -> hourly counts
    std::map<std::string, std::map<std::string, Hours>> days_;
    std::time_t hourStart_ = 1, hourEnd_ = 0;  // empty: none yet
    std::size_t hour_ = 0;
    std::map<std::string, Hours>* today_ = nullptr;  // days_'s entry of that hour's day
};
