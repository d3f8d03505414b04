// What the monitor's status line and the tray's tooltip say about the
// service, and when the prices count as stale. No widgets, no I/O: the
// facts and the clock come from the caller.
#pragma once

#include <ctime>
#include <optional>
#include <string>

struct StatusFacts {
    std::string port;                     // empty while no port is served
    int terminals = 0;                    // connected now
    std::optional<long long> products;    // lines of the product file, once counted
    std::optional<std::time_t> fileTime;  // the product file's modification time; none: no file
    bool sqlMode = false;
    std::optional<bool> lastExportOk;     // SQL mode: the last export's outcome, if any yet
};

// "há 12 min": how long ago, in the largest whole unit (agora, min, h, dias).
std::string AgeText(std::time_t then, std::time_t now);

// "Porta 250 | 3 terminais | 1.234 produtos | arquivo de 16/12 14:05, há 12 min
// | última exportação: OK" (local time).
std::string StatusLineText(const StatusFacts& facts, std::time_t now);

// Why the prices are stale: in SQL mode the last export failed, or the file
// is older than maxHours (0: never); nullopt when they are fresh.
std::optional<std::string> StaleReason(const StatusFacts& facts, int maxHours, std::time_t now);
