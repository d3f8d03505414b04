// The one statement the library sends about a table: SELECT of named
// columns FROM a table, every name quoted as an identifier by the source's
// own rule, so that no table or column name can change what the SQL does.
// No I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqa {

// How a database quotes identifiers: between `quote` characters, each one
// inside doubled ("a""b", `a``b`). With no quote character (an ODBC driver
// that reports none) only plain names (letters, digits, "_", not starting
// with a digit) can be used, as they are.
struct QuoteRule {
    char quote = '"';
};

// nullopt for a name that cannot be used safely: empty, holding a NUL or
// bytes that are not UTF-8, or not plain under a rule with no quote.
std::optional<std::string> QuoteIdentifier(std::string_view name, const QuoteRule& rule);

// "loja.produtos" -> {"loja", "produtos"}; "produtos" -> {"produtos"}: the
// first dot separates a schema (or database) from the table.
std::vector<std::string> SplitTableName(const std::string& table);
// The table's parts quoted and joined by "."; nullopt as QuoteIdentifier.
std::optional<std::string> QuoteTable(const std::string& table, const QuoteRule& rule);

// "SELECT <columns> FROM <table>"; no columns gives "SELECT * FROM <table>".
// nullopt when a name is refused.
std::optional<std::string> BuildSelect(const std::vector<std::string>& columns, const std::string& table,
                                       const QuoteRule& rule);

}  // namespace sqa
