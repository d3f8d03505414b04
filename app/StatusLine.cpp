/*
 * Builds the Portuguese status texts from StatusFacts and a clock value the caller supplies.
 * AgeText and the local-time format feed both the status line and the stale reason, so the two
 * describe the product file the same way.
 */
#include "StatusLine.h"

#include "LocalTime.h"

#include <cstdio>

namespace {

std::string Thousands(long long n)
{
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), 1, '.');
    return s;
}

std::string LocalTime(std::time_t t)
{
    return LocalTimeText(t, "%d/%m %H:%M");
}

}  // namespace

std::string AgeText(std::time_t then, std::time_t now)
{
    // A then that lies after now gives negative seconds, which reads as "agora".
    const long long seconds = static_cast<long long>(now - then);
    if (seconds < 60)
        return "agora";
    if (seconds < 3600)
        return "há " + std::to_string(seconds / 60) + " min";
    // Hours are used up to 47, so 30 h reads "há 30 h" and 48 h reads "há 2 dias"; each unit is
    // truncated.
    if (seconds < 48 * 3600)
        return "há " + std::to_string(seconds / 3600) + " h";
    return "há " + std::to_string(seconds / 86400) + " dias";
}

std::string StatusLineText(const StatusFacts& f, std::time_t now)
{
    std::string line = f.port.empty() ? "Sem porta" : "Porta " + f.port;
    // Only exactly 1 is singular; 0 reads "0 terminais".
    line += " | " + std::to_string(f.terminals) + (f.terminals == 1 ? " terminal" : " terminais");
    if (f.products)
        line += " | " + Thousands(*f.products) + (*f.products == 1 ? " produto" : " produtos");
    if (f.fileTime)
        line += " | arquivo de " + LocalTime(*f.fileTime) + ", " + AgeText(*f.fileTime, now);
    else
        line += " | sem arquivo de produtos";
    // The export outcome appears only in SQL mode, and only once an export has reported.
    if (f.sqlMode && f.lastExportOk)
        line += *f.lastExportOk ? " | última exportação: OK" : " | última exportação: falhou";
    return line;
}

std::optional<std::string> StaleReason(const StatusFacts& f, int maxHours, std::time_t now)
{
    // A failed export takes precedence over the file's age, and the age test is strict: a file
    // exactly maxHours old is still fresh.
    if (f.sqlMode && f.lastExportOk && !*f.lastExportOk)
        return std::string("Preços desatualizados: a última exportação do banco de dados falhou");
    // The text stays the same while the file does: it is logged once.
    if (maxHours > 0 && f.fileTime && now - *f.fileTime > static_cast<std::time_t>(maxHours) * 3600)
        return "Preços desatualizados: o arquivo de produtos é de " + LocalTime(*f.fileTime) + ", mais de " +
               std::to_string(maxHours) + " h atrás";
    // No file at all never counts as stale here.
    return std::nullopt;
}
