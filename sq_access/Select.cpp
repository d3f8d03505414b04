/*
 * Turns table and column names into a SELECT statement. QuoteIdentifier refuses empty, NUL-holding
 * or non-UTF-8 names, then either wraps a name in the rule's quote and doubles that quote inside,
 * or, with no quote, lets only plain names through. QuoteTable applies this to each part of a
 * split table name, and BuildSelect joins the columns and the table. A refused name makes every
 * caller return nullopt, so no partial statement comes out.
 */
#include "Select.h"

#include "Source.h"

namespace sqa {
namespace {

bool ValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8CharLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// a_1 passes, while 1a and a-b are refused.
bool Plain(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> QuoteIdentifier(std::string_view name, const QuoteRule& rule)
{
    if (name.empty() || name.find('\0') != std::string_view::npos || !ValidUtf8(name))
        return std::nullopt;
    if (rule.quote == '\0')
        return Plain(name) ? std::optional<std::string>(std::string(name)) : std::nullopt;
    std::string out(1, rule.quote);
    for (char c : name) {
        out += c;
        // With the quote " the name a"b gives "a""b".
        if (c == rule.quote)
            out += c;
    }
    out += rule.quote;
    return out;
}

std::vector<std::string> SplitTableName(const std::string& table)
{
    std::vector<std::string> parts;
    if (table.empty())
        return parts;
    // Only the first dot splits: a.b.c gives {a, b.c}.
    const std::size_t dot = table.find('.');
    if (dot == std::string::npos) {
        parts.push_back(table);
    } else {
        parts.push_back(table.substr(0, dot));
        parts.push_back(table.substr(dot + 1));
    }
    return parts;
}

std::optional<std::string> QuoteTable(const std::string& table, const QuoteRule& rule)
{
    std::string out;
    const std::vector<std::string> parts = SplitTableName(table);
    if (parts.empty())
        return std::nullopt;
    for (const std::string& part : parts) {
        const std::optional<std::string> quoted = QuoteIdentifier(part, rule);
        if (!quoted)
            return std::nullopt;
        out += (out.empty() ? "" : ".") + *quoted;
    }
    return out;
}

std::optional<std::string> BuildSelect(const std::vector<std::string>& columns, const std::string& table,
                                       const QuoteRule& rule)
{
    std::string sql = "SELECT ";
    if (columns.empty())
        sql += "*";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::optional<std::string> quoted = QuoteIdentifier(columns[i], rule);
        if (!quoted)
            return std::nullopt;
        // Columns {x, y} and table s.t give SELECT "x", "y" FROM "s"."t".
        sql += (i ? ", " : "") + *quoted;
    }
    const std::optional<std::string> from = QuoteTable(table, rule);
    if (!from)
        return std::nullopt;
    return sql + " FROM " + *from;
}

}  // namespace sqa
