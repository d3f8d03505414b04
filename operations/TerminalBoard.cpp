/*
 * Holds in memory the connected terminals by number, the addresses that left, and, for each local
 * day and address, the found and not-found scans of each hour. Connected, Disconnected and Scanned
 * record the terminal events with the caller's clock; Rows, TakeGone, Today, TodayByAddress and
 * StatisticsCsv read that state. Scanned finds its hour through EnterHour. EnterHour caches a
 * pointer to the current day's entry in days_ and trims old days only when the hour changes.
 */
#include "TerminalBoard.h"

#include <cstdio>

#include "LocalTime.h"

std::string TerminalBoard::Day(std::time_t t)
{
    return LocalTimeText(t, "%Y-%m-%d");
}

void TerminalBoard::Connected(uint16_t terminal, const std::string& address, std::time_t now)
{
    // A number reused by a new connection replaces the old record. The address is dropped from
    // gone_ because it is back.
    terminals_[terminal] = Terminal{address, now, {}, std::nullopt, 0};
    gone_.erase(address);
}

void TerminalBoard::Disconnected(uint16_t terminal, std::time_t now)
{
    const auto it = terminals_.find(terminal);
    if (it == terminals_.end())
        return;
    // The address is copied before the erase, which destroys the record that holds it.
    const std::string address = it->second.address;
    terminals_.erase(it);
    // Still there under another number (two connections from one machine).
    for (const auto& [t, other] : terminals_) {
        if (other.address == address)
            return;
    }
    // A terminal with no address is never tracked as gone.
    if (!address.empty())
        gone_[address] = now;
}

void TerminalBoard::Scanned(uint16_t terminal, const std::string& barcode, bool found, std::time_t now)
{
    const auto it = terminals_.find(terminal);
    // A scan from a number with no record is still counted, under the empty address.
    std::string address;
    if (it != terminals_.end()) {
        it->second.lastBarcode = barcode;
        it->second.lastFound = found;
        it->second.lastScan = now;
        address = it->second.address;
    }
    EnterHour(now);
    Hours& h = (*today_)[address];
    (found ? h.found : h.notFound)[hour_] += 1;
}

void TerminalBoard::EnterHour(std::time_t now)
{
    // The initial hourStart_ 1 and hourEnd_ 0 leave no time inside the range, and today_ starts
    // null as well, so the first scan always works the hour out.
    if (today_ && now >= hourStart_ && now < hourEnd_)
        return;
    std::tm local{};
    localtime_r(&now, &local);
    // Whole hours in local time, whatever the zone's offset: the hour's
    // start is now less the minutes and seconds past it.
    hourStart_ = now - local.tm_min * 60 - local.tm_sec;
    // Example: at 14:25:10 local time, hourStart_ is now minus 1510 seconds, hourEnd_ is one hour
    // later, and hour_ is 14, an index into the 24-entry arrays.
    hourEnd_ = hourStart_ + 3600;
    hour_ = static_cast<std::size_t>(local.tm_hour);
    // A pointer to a std::map entry stays valid when other entries are inserted. Trim below erases
    // only days older than the one just entered.
    today_ = &days_[Day(now)];
    Trim(now);
}

void TerminalBoard::Trim(std::time_t now)
{
    // With 30 days kept, oldest is the date 29 days back, so today and the 29 days before it stay.
    // Dates in "%Y-%m-%d" compare as text in date order.
    const std::string oldest = Day(now - static_cast<std::time_t>(kKeepDays - 1) * 86400);
    while (!days_.empty() && days_.begin()->first < oldest)
        days_.erase(days_.begin());
}

std::vector<TerminalBoard::Row> TerminalBoard::Rows(std::time_t now, int silentHours) const
{
    const std::string today = Day(now);
    const auto day = days_.find(today);
    std::vector<Row> rows;
    for (const auto& [number, t] : terminals_) {
        Row r;
        r.number = number;
        r.address = t.address;
        r.since = t.since;
        r.lastBarcode = t.lastBarcode;
        r.lastFound = t.lastFound;
        r.lastScan = t.lastScan;
        // scansToday counts by address, so two terminals from one address show the same total.
        if (day != days_.end()) {
            const auto a = day->second.find(t.address);
            if (a != day->second.end()) {
                for (int h = 0; h < 24; ++h)
                    r.scansToday += a->second.found[static_cast<std::size_t>(h)] + a->second.notFound[static_cast<std::size_t>(h)];
            }
        }
        // Silence counts from the last scan, or from the connection if nothing was scanned.
        // Example: with silentHours 2, a terminal connected 3 hours ago with no scan is silent.
        const std::time_t quietSince = t.lastScan != 0 ? t.lastScan : t.since;
        r.silent = silentHours > 0 && now - quietSince > static_cast<std::time_t>(silentHours) * 3600;
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> TerminalBoard::TakeGone(std::time_t now, int minutes)
{
    std::vector<std::string> out;
    // A limit of 0 or less reports nothing and keeps every entry.
    if (minutes <= 0)
        return out;
    for (auto it = gone_.begin(); it != gone_.end();) {
        // Example: with minutes 10, an address gone for 600 seconds or more is returned and
        // erased, so it is reported only once.
        if (now - it->second >= static_cast<std::time_t>(minutes) * 60) {
            out.push_back(it->first);
            it = gone_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

TerminalBoard::Hours TerminalBoard::Today(std::time_t now) const
{
    Hours total;
    const auto day = days_.find(Day(now));
    if (day == days_.end())
        return total;
    for (const auto& [address, h] : day->second) {
        for (std::size_t i = 0; i < 24; ++i) {
            total.found[i] += h.found[i];
            total.notFound[i] += h.notFound[i];
        }
    }
    return total;
}

std::map<std::string, TerminalBoard::Hours> TerminalBoard::TodayByAddress(std::time_t now) const
{
    const auto day = days_.find(Day(now));
    return day == days_.end() ? std::map<std::string, Hours>{} : day->second;
}

std::string TerminalBoard::StatisticsCsv(std::time_t now) const
{
    std::string out = "\xEF\xBB\xBF" "dia;hora;endereco;encontrados;nao_encontrados\r\n";
    // Old days are skipped here as well, because days_ is trimmed only when Scanned enters a new
    // hour.
    const std::string oldest = Day(now - static_cast<std::time_t>(kKeepDays - 1) * 86400);
    for (const auto& [day, addresses] : days_) {
        if (day < oldest)
            continue;
        // Lines run by day, then hour, then address. The hour is written as two digits, as "07".
        for (int h = 0; h < 24; ++h) {
            for (const auto& [address, counts] : addresses) {
                const int found = counts.found[static_cast<std::size_t>(h)];
                const int notFound = counts.notFound[static_cast<std::size_t>(h)];
                if (found + notFound == 0)
                    continue;
                char hour[8];
                std::snprintf(hour, sizeof hour, "%02d", h);
                out += day + ";" + hour + ";" + address + ";" + std::to_string(found) + ";" + std::to_string(notFound) +
                       "\r\n";
            }
        }
    }
    return out;
}
