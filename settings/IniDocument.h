// The settings file's INI text, kept line by line so that a save changes
// only the values of the keys it writes: comments, unknown keys and
// sections, the spelling of existing key names and the byte-order mark all
// survive. No file I/O here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// Strips leading and trailing bytes with codes 0 to 32.
std::string_view Strip(std::string_view text);

// ASCII-only case-insensitive comparison, as section and key names use.
bool EqualsNoCase(std::string_view a, std::string_view b);

class IniDocument {
public:
    // Takes the file's bytes: lines end in CR LF, LF or CR; a leading UTF-8
    // byte-order mark is remembered and not part of the first line.
    static IniDocument Parse(std::string_view bytes);

    // The stripped value of the first key of that name in the first section
    // of that name that holds it; nullopt when there is none.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Changes the key's value in place, or adds the key at the end of its
    // section, or adds the section at the end of the document.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Every line ended by CR LF, the byte-order mark first when the parsed
    // text had one.
    std::string Serialize() const;

private:
    bool bom_ = false;
    std::vector<std::string> lines_;
};

}  // namespace ini
