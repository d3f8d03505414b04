// How database values become fields of the TXT product file. No I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace sqa {

// A field that can never be misread: the separator, CR, LF and every other
// control byte become blanks.
std::string CleanField(std::string_view value, std::string_view separator);
void AppendCleanField(std::string& out, std::string_view value, std::string_view separator);

// An exact decimal text ("12.9", "-1234.5", "7", "1.5e3", as databases
// print numbers) as a Brazilian price: "R$ 12,90", "R$ -1.234,50",
// "R$ 7,00", "R$ 1.500,00"; rounded half away from zero to cents, by
// decimal arithmetic on the digits, never through a binary float. nullopt
// when the text is not a number (then it is written as it is).
std::optional<std::string> BrazilianPrice(std::string_view decimal);
// The same appended to out; false (out unchanged) when not a number.
bool AppendBrazilianPrice(std::string& out, std::string_view decimal);

// Status text of a finished export: "1 produto exportado",
// "1000000 produtos exportados"; with repeated barcodes, how many lines
// repeat an earlier barcode and the first of them:
// "3 produtos exportados; 1 codigo repetido (vale a primeira linha): 789".
std::string ExportedStatus(unsigned long long count, unsigned long long duplicates = 0,
                           const std::vector<std::string>& duplicated = {});

}  // namespace sqa
