// How barcodes compare under a layout: each one's comparison form (padded as
// "ro_roz.ini" says) and the 64-bit key a table files it under. No I/O, no
// memory of its own.
//
// A comparison form of 1 to 14 digits is keyed by its numeric value, which
// is also its GTIN-14 key; any other form by a hash of its bytes. So in the
// usual layouts (no width, or right-aligned zero padding) one key answers
// both the exact and the GTIN lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Layout.h"

namespace roroz {

// The value of an all-digit barcode of 1 to 14 digits (its GTIN-14 form
// compares equal exactly when the values do); nullopt otherwise.
std::optional<std::uint64_t> GtinValue(std::string_view barcode);

class BarcodeKey {
public:
    BarcodeKey() = default;
    explicit BarcodeKey(const Layout& layout) : layout_(layout) {}

    // trimmed padded up to the layout's width into out (its storage reused).
    void Normalise(std::string_view trimmed, std::string& out) const;
    // Whether trimmed's comparison form equals normalised, without building it.
    bool SameForm(std::string_view trimmed, std::string_view normalised) const;
    // The key of a comparison form.
    static std::uint64_t KeyOf(std::string_view normalised);
    // The key of a GTIN value (equal to KeyOf its digits).
    static std::uint64_t GtinKey(std::uint64_t value);
    // Whether padding can change a numeric barcode's value, so that GTIN
    // lookups need keys of their own.
    bool NeedsGtinKeys() const;

private:
    Layout layout_;
};

}  // namespace roroz
