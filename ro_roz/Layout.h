// The layout of the TXT product file, as the lookup settings file
// "ro_roz.ini" gives it. Parsing does no I/O.
#pragma once

#include <cstddef>
#include <string_view>

namespace roroz {

struct Layout {
    bool leftAligned = false;        // "-" marker: pad on the right
    std::size_t barcodeWidth = 0;    // 0: no width, barcodes compared as they are
    char pad = ' ';                  // fills a barcode up to barcodeWidth
    std::size_t descriptionWidth = 0;
    std::size_t priceWidth = 0;

    // Fixed-width records need all three widths; otherwise fields are
    // separated by ";".
    bool fixed() const { return barcodeWidth > 0 && descriptionWidth > 0 && priceWidth > 0; }
};

// Width of the line-3 and line-4 fields of a fixed-width record.
inline constexpr std::size_t kFixedLineWidth = 19;

// Reads the four lines of the lookup settings file: line 1 marker, barcode
// width, pad character between apostrophes; line 2 description width; line 3
// price width. Anything malformed falls back to the delimited default.
Layout ParseLayout(std::string_view bytes);

}  // namespace roroz
