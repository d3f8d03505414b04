/*
 * Pure text arithmetic for scale labels and Brazilian prices. ParseScaleLabel checks a code
 * against a layout and cuts its 1-based fields, using Ean13CheckDigitOk for the flag. PriceCents
 * and PriceText convert between "1.234,56" style text and integer cents, and WeightText combines
 * grams with a price per kg through PriceText.
 */
#include "ScaleLabel.h"

#include <cstdio>

namespace {

bool AllDigits(std::string_view s)
{
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    // An empty string fails, so a layout with an empty prefix parses nothing.
    return !s.empty();
}

long long Number(std::string_view digits)
{
    long long n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// Positions 1-12 (the 13th is the check digit).
bool Fits(int start, int length)
{
    // For example, start 8 with length 5 ends at position 12 and fits, while start 9 with length 5
    // would reach 13 and does not.
    return start >= 1 && length >= 1 && length <= 9 && start + length - 1 <= 12;
}

}  // namespace

bool Ean13CheckDigitOk(std::string_view d)
{
    if (d.size() != 13 || !AllDigits(d))
        return false;
    int sum = 0;
    // Weights alternate 1, 3 from the first digit. For "200000000000" the sum is 2, so the check
    // digit is (10-2)%10 = 8; the outer %10 turns a sum ending in 0 into a check digit of 0.
    for (int i = 0; i < 12; ++i)
        sum += (d[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10 == d[12] - '0';
}

std::optional<ScaleLabel> ParseScaleLabel(std::string_view code, const ScaleLayout& l)
{
    // The prefix is capped at 12 digits so that it can never reach the check digit.
    if (code.size() != 13 || !AllDigits(code) || !AllDigits(l.prefix) || l.prefix.size() > 12 ||
        code.substr(0, l.prefix.size()) != l.prefix || !Fits(l.codeStart, l.codeLength) ||
        !Fits(l.valueStart, l.valueLength))
        return std::nullopt;
    ScaleLabel label;
    label.itemCode = std::string(code.substr(static_cast<std::size_t>(l.codeStart - 1), static_cast<std::size_t>(l.codeLength)));
    // Leading zeros vanish: positions 8-12 holding "01999" give 1999, which is R$ 19,99 or 1,999
    // kg.
    label.value = Number(code.substr(static_cast<std::size_t>(l.valueStart - 1), static_cast<std::size_t>(l.valueLength)));
    // A wrong check digit still parses; only the flag records it, and the caller decides.
    label.checkDigitOk = Ean13CheckDigitOk(code);
    return label;
}

std::optional<long long> PriceCents(std::string_view text)
{
    std::string digits;
    std::string s;
    for (char c : text) {
        // Blanks, R and $ are dropped wherever they stand, so "R$ 19,98" becomes "19,98".
        if (c != ' ' && c != 'R' && c != '$')
            s += c;
    }
    if (s.empty())
        return std::nullopt;
    // A comma is the decimal mark ("1.234,56"); with dots only, a dot
    // followed by one or two digits is ("19.98").
    std::size_t mark = s.rfind(',');
    if (mark == std::string::npos) {
        const std::size_t dot = s.rfind('.');
        // "1.234" has three digits after its dot, so the dot is a thousands mark and the result is
        // 123400 cents. "19.98" takes the dot as the decimal mark.
        if (dot != std::string::npos && s.size() - dot - 1 <= 2)
            mark = dot;
    }
    std::string whole = mark == std::string::npos ? s : s.substr(0, mark);
    std::string fraction = mark == std::string::npos ? "" : s.substr(mark + 1);
    std::string w;
    for (char c : whole) {
        if (c == '.')
            continue;
        w += c;
    }
    if (w.empty())
        w = "0";
    // Capping the whole part at 12 digits keeps the ×100 within long long. A trailing mark alone,
    // as in "19,", gives 1900.
    if (!AllDigits(w) || (!fraction.empty() && !AllDigits(fraction)) || w.size() > 12)
        return std::nullopt;
    long long cents = Number(w) * 100;
    if (fraction.size() >= 1)
        cents += (fraction[0] - '0') * 10;
    if (fraction.size() >= 2)
        cents += fraction[1] - '0';
    // Only the third decimal rounds, and later digits are ignored: "1,235" gives 124 and "1,2349"
    // gives 123.
    if (fraction.size() >= 3 && fraction[2] >= '5')
        cents += 1;
    return cents;
}

std::string PriceText(long long cents)
{
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic also handles the most negative value.
    const unsigned long long c = negative ? 0ull - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    std::string whole = std::to_string(c / 100);
    // For example, 123456789 cents gives whole "1234567", which becomes "1.234.567" with fraction
    // "89".
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(static_cast<std::size_t>(i), 1, '.');
    char fraction[4];
    std::snprintf(fraction, sizeof fraction, "%02llu", c % 100);
    return std::string("R$ ") + (negative ? "-" : "") + whole + "," + fraction;
}

std::string WeightText(long long grams, long long centsPerKg)
{
    char weight[32];
    // For example, 532 g at 1998 cents/kg: (1062936+500)/1000 = 1063 cents, so R$ 10,63.
    std::snprintf(weight, sizeof weight, "%lld,%03lld kg ", grams / 1000, grams % 1000);
    return weight + PriceText((grams * centsPerKg + 500) / 1000);
}
