/*
 * Builds the comparison form of a barcode under a Layout and turns that form into the 64-bit table
 * key. Normalise and SameForm both pad to the layout's width, so a form that SameForm accepts is
 * the one Normalise would build. KeyOf and GtinKey both pass a digit value through Mix, so a digit
 * form's key and its GTIN key agree.
 */
#include "BarcodeKey.h"

namespace roroz {
namespace {

// Xor-shifts and multiplications by odd constants can each be undone, so distinct values never
// share a key.
std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t HashBytes(std::string_view s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are read as unsigned char, so a byte above 127 hashes the same whether char is signed
    // or not.
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    // Keep string keys apart from numeric ones.
    return Mix(h ^ 0x9e3779b97f4a7c15ull);
}

}  // namespace

std::optional<std::uint64_t> GtinValue(std::string_view barcode)
{
    // At most 14 digits keeps the value below 10^14, far inside 64 bits, so the loop cannot
    // overflow. Leading zeros drop out: "0042" and "42" both give 42.
    if (barcode.empty() || barcode.size() > 14)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : barcode) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void BarcodeKey::Normalise(std::string_view trimmed, std::string& out) const
{
    const std::size_t w = layout_.barcodeWidth;
    out.clear();
    // A barcode at or over the width is kept whole and never cut. Under it, with width 6, pad '0'
    // and right alignment, "123" becomes "000123".
    if (w == 0 || trimmed.size() >= w) {
        out.assign(trimmed);
        return;
    }
    if (layout_.leftAligned) {
        out.assign(trimmed);
        out.append(w - trimmed.size(), layout_.pad);
    } else {
        out.assign(w - trimmed.size(), layout_.pad);
        out.append(trimmed);
    }
}

bool BarcodeKey::SameForm(std::string_view trimmed, std::string_view normalised) const
{
    const std::size_t w = layout_.barcodeWidth;
    if (w == 0 || trimmed.size() >= w)
        return trimmed == normalised;
    if (normalised.size() != w)
        return false;
    // Width 6 with right alignment: for "123" against "000123", fill is 3, padding is "000" and
    // text is "123".
    const std::size_t fill = w - trimmed.size();
    const std::string_view padding = layout_.leftAligned ? normalised.substr(trimmed.size()) : normalised.substr(0, fill);
    const std::string_view text = layout_.leftAligned ? normalised.substr(0, trimmed.size()) : normalised.substr(fill);
    return text == trimmed && padding.find_first_not_of(layout_.pad) == std::string_view::npos;
}

std::uint64_t BarcodeKey::KeyOf(std::string_view normalised)
{
    if (const std::optional<std::uint64_t> value = GtinValue(normalised))
        return Mix(*value);
    return HashBytes(normalised);
}

std::uint64_t BarcodeKey::GtinKey(std::uint64_t value)
{
    return Mix(value);
}

bool BarcodeKey::NeedsGtinKeys() const
{
    // Padding keeps a numeric barcode's value only when zeros go on its left
    // and the result still fits 14 digits.
    const Layout& l = layout_;
    // Width 13 with right-aligned '0' padding turns "123" into "0000000000123", which is still
    // 123, so the answer is false. Left-aligned padding would give "1230000000000", which has
    // another value.
    return l.barcodeWidth > 0 && (l.leftAligned || l.pad != '0' || l.barcodeWidth > 14);
}

}  // namespace roroz
