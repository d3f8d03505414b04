/*
 * Turns database values into fields of the TXT product file. AppendCleanField appends a value and
 * blanks its control bytes and separators in place, and CleanField wraps it around a new string.
 * AppendBrazilianPrice formats the common shape "-123.45" in one pass and hands everything else to
 * BrazilianPrice, which rounds to cents on the digit text. ExportedStatus builds the closing
 * status line.
 */
#include "Values.h"

#include <algorithm>
#include <cstddef>

namespace sqa {

void AppendCleanField(std::string& out, std::string_view value, std::string_view separator)
{
    // start marks where this value begins, so earlier fields and separators already in out are
    // never touched.
    const std::size_t start = out.size();
    out.append(value);
    char* p = out.data() + start;
    char* const end = out.data() + out.size();
    // A one-byte separator is blanked in the same pass as the control bytes: with ";", "a;b\n"
    // becomes "a b ".
    const bool oneByteSeparator = separator.size() == 1;
    const char sep = oneByteSeparator ? separator[0] : '\0';
    for (char* c = p; c != end; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 32 || b == 127 || (oneByteSeparator && *c == sep))
            *c = ' ';
    }
    if (separator.size() > 1) {
        // Blanks of the same length would leave a separator made of blanks
        // where it was: such a separator becomes one blank instead. Either
        // way each step removes a separator byte that is not a blank or
        // shortens the text, so the search ends.
        const bool allBlanks = separator.find_first_not_of(' ') == std::string_view::npos;
        const std::string blanks(allBlanks ? 1 : separator.size(), ' ');
        for (std::size_t at = out.find(separator, start); at != std::string::npos;) {
            out.replace(at, separator.size(), blanks);
            // The search resumes up to one separator length back, catching a separator that the
            // blanks just formed: with "; ", the text ";; " first becomes ";  ", whose new match
            // at the start then gives "   ".
            at = out.find(separator, std::max(start, at >= separator.size() ? at - separator.size() + 1 : 0));
        }
    }
}

std::string CleanField(std::string_view value, std::string_view separator)
{
    std::string out;
    AppendCleanField(out, value, separator);
    return out;
}

bool AppendBrazilianPrice(std::string& out, std::string_view text)
{
    // The usual shape, "-123456.78" with at most two decimals, directly.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    const std::size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    if (i < text.size() && text[i] == '.') {
        fracStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fracEnd = i;
    }
    // The fast path needs the whole text used, one to 15 integer digits and at most two decimals,
    // so no rounding is needed: "1234.5" gives "R$ 1.234,50".
    if (i == text.size() && intEnd > intStart && intEnd - intStart <= 15 && fracEnd - fracStart <= 2) {
        std::size_t s = intStart;
        // Leading zeros go but the last digit stays: "007" gives "7", and "000" gives "0".
        while (s + 1 < intEnd && text[s] == '0')
            ++s;  // no leading zeros
        const std::string_view whole = text.substr(s, intEnd - s);
        const bool zero = whole == "0" && text.substr(fracStart, fracEnd - fracStart).find_first_not_of('0') ==
                                              std::string_view::npos;
        out += "R$ ";
        // The minus is dropped on zero, so "-0.00" prints "R$ 0,00".
        if (negative && !zero)
            out += '-';
        for (std::size_t k = 0; k < whole.size(); ++k) {
            // A dot goes before each digit that has a multiple of three digits after it: "1234567"
            // gives "1.234.567".
            if (k > 0 && (whole.size() - k) % 3 == 0)
                out += '.';
            out += whole[k];
        }
        out += ',';
        out += fracEnd > fracStart ? text[fracStart] : '0';
        out += fracEnd > fracStart + 1 ? text[fracStart + 1] : '0';
        return true;
    }
    // Everything else, such as "+5", " 7", "1e3" or "1.999", goes the general way; on nullopt, out
    // is left unchanged.
    const std::optional<std::string> general = BrazilianPrice(text);
    if (!general)
        return false;
    out += *general;
    return true;
}

std::optional<std::string> BrazilianPrice(std::string_view text)
{
    // Sign, digits with at most one point, optional exponent.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string digits;
    long long pointAt = -1;  // digits before the point
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (digits.size() > 4000)
                return std::nullopt;
            digits += c;
        } else if (c == '.' && pointAt < 0) {
            pointAt = static_cast<long long>(digits.size());
        } else {
            break;
        }
    }
    if (digits.empty())
        return std::nullopt;
    if (pointAt < 0)
        pointAt = static_cast<long long>(digits.size());
    // An exponent only moves the point: "1.5e3" has digits "15" and point 1, moved to 4, so the
    // integer part is "1500".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            expNegative = text[i++] == '-';
        long long exponent = 0;
        bool any = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            any = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (!any || exponent > 4000)
            return std::nullopt;
        pointAt += expNegative ? -exponent : exponent;
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i != text.size())
        return std::nullopt;

    // Integer part and the first three decimals, padding with zeros.
    std::string integer;
    std::string decimals;
    // The point may lie past the digits or before them: "5e-3" has digits "5" and point -2, so the
    // integer part is empty and becomes "0", and the decimals are "005".
    for (long long k = 0; k < pointAt; ++k)
        integer += k < static_cast<long long>(digits.size()) ? digits[static_cast<std::size_t>(k)] : '0';
    for (long long k = pointAt; k < pointAt + 3; ++k)
        decimals += (k >= 0 && k < static_cast<long long>(digits.size())) ? digits[static_cast<std::size_t>(k)] : '0';
    if (integer.empty())
        integer = "0";
    // Anything after the third decimal only matters when the third is 5
    // exactly: half away from zero rounds up on 5 whatever follows.
    bool roundUp = decimals[2] >= '5';
    std::string cents = integer + decimals.substr(0, 2);
    // Rounding adds one to the cents string with a carry: "5e-3" gives "000" then "001", so "R$
    // 0,01"; "9.995" gives "999", which carries to "1000", so "R$ 10,00".
    if (roundUp) {
        std::size_t k = cents.size();
        while (k > 0) {
            --k;
            if (cents[k] == '9') {
                cents[k] = '0';
            } else {
                ++cents[k];
                break;
            }
            if (k == 0)
                cents.insert(cents.begin(), '1');
        }
    }
    // cents has at least three characters, since the integer part is at least "0", so both cuts
    // are in range.
    std::string whole = cents.substr(0, cents.size() - 2);
    const std::string fraction = cents.substr(cents.size() - 2);
    const std::size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
    std::string grouped;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (k > 0 && (whole.size() - k) % 3 == 0)
            grouped += '.';
        grouped += whole[k];
    }
    const bool zero = whole == "0" && fraction == "00";
    return "R$ " + std::string(negative && !zero ? "-" : "") + grouped + "," + fraction;
}

std::string ExportedStatus(unsigned long long count, unsigned long long duplicates,
                           const std::vector<std::string>& duplicated)
{
    std::string status = std::to_string(count) + (count == 1 ? " produto exportado" : " produtos exportados");
    if (duplicates == 0)
        return status;
    status += "; " + std::to_string(duplicates) +
              (duplicates == 1 ? " codigo repetido (vale a primeira linha): " : " codigos repetidos (vale a primeira linha): ");
    for (std::size_t i = 0; i < duplicated.size(); ++i)
        status += (i ? ", " : "") + duplicated[i];
    // duplicated may hold fewer codes than duplicates counts; ", ..." marks the ones left out.
    if (duplicates > duplicated.size())
        status += ", ...";
    return status;
}

}  // namespace sqa
