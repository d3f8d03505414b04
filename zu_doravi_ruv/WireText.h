// What goes on the wire for a display text: no byte below 32 (those are the
// terminal's codes), at most 255 bytes. No I/O.
#pragma once

#include <cstddef>
#include <string>

namespace zdr {

inline constexpr std::size_t kMaxTextBytes = 255;
inline constexpr char kGotoLine1 = 0x11;
inline constexpr char kGotoLine2 = 0x12;

inline std::string WireText(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (std::size_t i = 0; text[i] != '\0' && i < kMaxTextBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c < 32 ? ' ' : static_cast<char>(c);
    }
    return out;
}

}  // namespace zdr
