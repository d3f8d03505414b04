// The one table of connection types: a new database is a file with its
// Source and a line here.
#include <algorithm>
#include <array>

#include "Source.h"
#include "Sq_access.h"

namespace sqa {
namespace {

// The order must match SourceType's values, because a type's value indexes this array.
const std::array<SourceKind, 5> kKinds = {{
    {"PostgreSQL", MakePgSource},
    {"MySQL / MariaDB", MakeMariaSource},
    {"SQLite", MakeSqliteSource},
    {"Firebird", MakeFirebirdSource},
    {"ODBC", MakeOdbcSource},
}};
static_assert(kKinds.size() == DB_CONNECTION_TYPE_COUNT, "one source for each type the header lists");

}  // namespace

const std::vector<SourceKind>& SourceKinds()
{
    // Copied into a vector once, on the first call.
    static const std::vector<SourceKind> kinds(kKinds.begin(), kKinds.end());
    return kinds;
}

std::optional<SourceType> SourceTypeOf(const std::string& index)
{
    // Only one digit inside the table's size is taken. "2" gives SQLite, while "5", "02" and an
    // empty text are refused.
    if (index.size() != 1 || index[0] < '0' || index[0] >= static_cast<char>('0' + kKinds.size()))
        return std::nullopt;
    return static_cast<SourceType>(index[0] - '0');
}

std::unique_ptr<Source> MakeSource(SourceType type)
{
    // at() throws std::out_of_range for a value outside the table.
    return kKinds.at(static_cast<std::size_t>(type)).make();
}

std::string SilenceText(const char* what)
{
    // Whole seconds rounded down, so 2500 ms reads as 2 s.
    return std::string("o banco de dados nao respondeu em ") + std::to_string(g_waitLimitMs.load() / 1000) + " s (" +
           what + ")";
}

int WaitLimitSeconds()
{
    // Rounded up and at least 1: 2500 ms gives 3, and 0 gives 1.
    return std::max(1, (g_waitLimitMs.load() + 999) / 1000);
}

std::size_t Utf8CharLength(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Lead bytes 0xC0 and 0xC1 are refused, as is a sequence that runs past the end.
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2))
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

std::string ClientMessage(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < 200;) {
        const std::size_t n = Utf8CharLength(text, i);
        if (n == 0) {
            // A malformed byte becomes ? and the scan moves on by one byte.
            out += '?';
            ++i;
            continue;
        }
        // Control characters, line breaks included, become spaces.
        if (n == 1 && static_cast<unsigned char>(text[i]) < 32)
            out += ' ';
        else
            out.append(text.substr(i, n));
        i += n;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

}  // namespace sqa
