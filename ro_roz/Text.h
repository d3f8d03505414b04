// Byte texts of the product file as the terminals can show them. No I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace roroz {

// Longest text a caller's 256-character buffer takes.
inline constexpr std::size_t kMaxText = 255;

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Decodes a field (UTF-8, or Windows-1252 when utf8 is false) and folds it
// to ASCII: accented Latin letters become their plain letters, combining
// marks vanish, a no-break space becomes a blank, anything else non-ASCII
// becomes "?". At most kMaxText bytes.
std::string FoldToAscii(std::string_view field, bool utf8);
// The same into out, reusing its storage.
void FoldToAscii(std::string_view field, bool utf8, std::string& out);

// The field as UTF-8 (converted from Windows-1252 when utf8 is false), cut
// to at most kMaxText bytes without splitting a character.
std::string ToUtf8(std::string_view field, bool utf8);
void ToUtf8(std::string_view field, bool utf8, std::string& out);

// Blanks (space, tab) on the right / on both sides removed.
std::string_view TrimRight(std::string_view s);
std::string_view TrimBoth(std::string_view s);

}  // namespace roroz
