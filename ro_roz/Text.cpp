/*
 * Decodes product-file text fields from UTF-8 or Windows-1252 and re-emits them either folded to
 * ASCII or as UTF-8, never longer than kMaxText bytes. Next is the one decoder behind IsValidUtf8,
 * FoldToAscii and ToUtf8. It always advances at least one byte, so their loops end even on bad
 * input. Both converters first call AssignIfPlain, which settles a field in one copy when its
 * ASCII run covers the field or reaches the cap; otherwise they walk on from where that run ended.
 * The trim helpers return subviews and drop only spaces and tabs.
 */
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace roroz {
namespace {

// The Unicode replacement character, returned for bytes that do not decode; ToUtf8 writes it as
// three bytes and FoldToAscii as "?".
constexpr char32_t kInvalid = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones are invalid.
constexpr char32_t kCp1252High[32] = {
    0x20AC, kInvalid, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152,   kInvalid, 0x017D, kInvalid, kInvalid, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014,   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kInvalid, 0x017E, 0x0178,
};

// Plain letters for U+00C0..U+017F.
constexpr const char* kFold[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I", "D", "N", "O", "O",
    "O", "O", "O", "?", "O", "U", "U", "U", "U", "Y", "?", "ss", "a", "a", "a", "a", "a", "a", "ae",
    "c", "e", "e", "e", "e", "i", "i", "i", "i", "d", "n", "o", "o", "o", "o", "o", "?", "o", "u", "u",
    "u", "u", "y", "?", "y", "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D",
    "d", "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g", "G", "g", "G",
    "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i", "I", "i", "IJ", "ij", "J", "j",
    "K", "k", "k", "L", "l", "L", "l", "L", "l", "L", "l", "L", "l", "N", "n", "N", "n", "N", "n", "n",
    "N", "n", "O", "o", "O", "o", "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S",
    "s", "S", "s", "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u", "U",
    "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};
// 0x180 - 0xC0 = 192 entries, so kFold[cp - 0xC0] stays in bounds for every cp in U+00C0..U+017F.
static_assert(sizeof kFold / sizeof kFold[0] == 0x180 - 0xC0);

// Decodes one character at s[i], advancing i. Malformed UTF-8 yields
// kInvalid for one byte, so that decoding always moves on.
char32_t Next(std::string_view s, std::size_t& i, bool utf8)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (!utf8) {
        ++i;
        // Only 0x80..0x9F need the table; Windows-1252 bytes 0xA0..0xFF equal their code points.
        return b0 < 0xA0 ? kCp1252High[b0 - 0x80] : b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte fixes the length and the smallest code point that length may carry. 0xC0, 0xC1
    // and 0xF5..0xFF land in the invalid branch, since anything they start is overlong or above
    // U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    // Only the lead byte is consumed, so the bytes after it are decoded on their own.
    if (i + len > s.size()) {
        ++i;
        return kInvalid;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Catches overlong forms and surrogates; for example, E0 80 80 assembles 0, which is below min
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Must match the byte count AppendUtf8 writes, since ToUtf8 uses it to check the fit before
// appending.
std::size_t Utf8Size(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Length of the field's leading run of ASCII bytes.
std::size_t AsciiPrefix(std::string_view s)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time.
    while (i + 16 <= s.size()) {
        // movemask packs each byte's top bit into high, so the lowest set bit marks the first
        // non-ASCII byte; for example, a mask of 0x20 returns i + 5.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const int high = _mm_movemask_epi8(chunk);
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        i += 16;
    }
#endif
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// The whole of out when the field (up to kMaxText bytes) is plain ASCII,
// copied at once; otherwise false, with plain the length of its ASCII start.
bool AssignIfPlain(std::string_view field, std::string& out, std::size_t& plain)
{
    plain = AsciiPrefix(field);
    // Example: 300 ASCII bytes followed by "é" give plain 300, which reaches kMaxText, so out
    // takes the first 255 bytes and the rest is never decoded. A false result therefore implies
    // plain < kMaxText.
    if (plain < field.size() && plain < kMaxText)
        return false;
    out.assign(field.data(), std::min(plain, kMaxText));
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (true) {
        i += AsciiPrefix(bytes.substr(i));
        if (i >= bytes.size())
            return true;
        const std::size_t before = i;
        const char32_t cp = Next(bytes, i, true);
        // Next() steps over a single byte only when the sequence is
        // malformed (a well-formed U+FFFD takes three).
        if (cp == kInvalid && i - before == 1)
            return false;
    }
}

std::string FoldToAscii(std::string_view field, bool utf8)
{
    std::string out;
    FoldToAscii(field, utf8, out);
    return out;
}

void FoldToAscii(std::string_view field, bool utf8, std::string& out)
{
    // This runs for every answer: plain ASCII is copied as it is, and the
    // rest is written into a buffer of the largest size, then copied once.
    std::size_t plain;
    if (AssignIfPlain(field, out, plain))
        return;
    // A fixed buffer the size of the cap, instead of growing out byte by byte; plain < kMaxText
    // here, so the memcpy fits.
    char buffer[kMaxText];
    std::memcpy(buffer, field.data(), plain);
    char* o = buffer + plain;
    char* const limit = buffer + kMaxText;
    std::size_t i = plain;
    // Copies a fold up to the limit, so a two-letter fold such as "ss" can be cut to one letter at
    // the end.
    auto put = [&](const char* text) {
        while (*text && o < limit)
            *o++ = *text++;
    };
    while (i < field.size() && o < limit) {
        const char c = field[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        const char32_t cp = Next(field, i, utf8);
        // Each branch is chosen by code point; for example, ç (U+00E7) takes kFold[0x27], which is
        // "c". Decomposed and precomposed accents therefore both end as plain letters.
        if (cp >= 0x300 && cp <= 0x36F) {
            // Combining accent after its letter (decomposed text): drop it.
        } else if (cp == 0xA0) {
            put(" ");
        } else if (cp == 0xAA) {
            put("a");  // ordinal indicators, as in "1ª"
        } else if (cp == 0xBA) {
            put("o");
        } else if (cp >= 0xC0 && cp < 0x180) {
            put(kFold[cp - 0xC0]);
        } else {
            put("?");
        }
    }
    out.assign(buffer, static_cast<std::size_t>(o - buffer));
}

std::string ToUtf8(std::string_view field, bool utf8)
{
    std::string out;
    ToUtf8(field, utf8, out);
    return out;
}

void ToUtf8(std::string_view field, bool utf8, std::string& out)
{
    std::size_t plain;
    if (AssignIfPlain(field, out, plain))
        return;
    out.assign(field.data(), plain);
    std::size_t i = plain;
    while (i < field.size()) {
        if (static_cast<unsigned char>(field[i]) < 0x80) {
            if (out.size() == kMaxText)
                break;
            out += field[i++];
            continue;
        }
        const char32_t cp = Next(field, i, utf8);
        // A character that would cross the cap stops the loop, so no character is split: with 254
        // bytes written, a two-byte "é" leaves 254. An undecodable byte becomes the three bytes of
        // U+FFFD.
        if (out.size() + Utf8Size(cp) > kMaxText)
            break;
        AppendUtf8(out, cp);
    }
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimBoth(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return TrimRight(s);
}

}  // namespace roroz
