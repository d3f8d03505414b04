#include "Layout.h"

#include <algorithm>
#include <vector>

namespace roroz {
namespace {

// Each of "\r\n", a lone "\r" or a lone "\n" ends a line. A final terminator adds no empty line,
// so "12'0'\r\n30'\n" gives "12'0'" and "30'".
std::vector<std::string_view> SplitLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty() && lines.size() < 4) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(bytes);
            break;
        }
        lines.push_back(bytes.substr(0, end));
        std::size_t next = end + 1;
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n')
            ++next;
        bytes.remove_prefix(next);
    }
    return lines;
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// No barcode is longer than the longest text the library hands out; a
// larger barcode width only makes every padded key that long (999999:
// seconds per load).
constexpr std::size_t kMaxBarcodeWidth = 255;

// A width as typed: decimal digits, at most 6 of them; anything else is 0.
std::size_t ParseWidth(std::string_view text)
{
    // Only spaces and tabs are trimmed. Six digits cap the value at 999999, so it cannot overflow.
    // Text such as "12a" or an empty field gives 0, which means no width.
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 6)
        return 0;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// "30'" -> 30; "'" -> 0.
std::size_t WidthBeforeApostrophe(std::string_view line)
{
    // With no apostrophe, find returns npos and substr keeps the whole line, so "30" also gives
    // 30.
    return ParseWidth(line.substr(0, line.find('\'')));
}

}  // namespace

Layout ParseLayout(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const std::vector<std::string_view> lines = SplitLines(bytes);
    Layout layout;
    if (lines.empty())
        return layout;

    std::string_view first = lines[0];
    // The '-' counts only as the very first byte, with no blank before it.
    if (!first.empty() && first.front() == '-') {
        layout.leftAligned = true;
        first.remove_prefix(1);
    }
    const std::size_t open = first.find('\'');
    // The width is capped here, so "999999'0'" gives 255.
    layout.barcodeWidth = std::min(ParseWidth(first.substr(0, open)), kMaxBarcodeWidth);
    // "-13'0'" gives left alignment, width 13 and pad '0'. With "13''", or nothing after the
    // apostrophe, the pad stays a space.
    if (open != std::string_view::npos && open + 1 < first.size() && first[open + 1] != '\'')
        layout.pad = first[open + 1];

    // A missing line leaves its width at 0, so fixed() is false and records are read as
    // ";"-separated.
    if (lines.size() > 1)
        layout.descriptionWidth = WidthBeforeApostrophe(lines[1]);
    if (lines.size() > 2)
        layout.priceWidth = WidthBeforeApostrophe(lines[2]);
    return layout;
}

}  // namespace roroz
