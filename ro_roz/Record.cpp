/*
 * Reads one line of the product file as a record, cutting fixed-width columns or
 * semicolon-separated fields as the layout says. ParseBarcode decides whether a line is a record
 * at all; ParseRecord relies on it and then cuts the remaining fields, all as views into the line.
 */
#include "Record.h"

#include "Text.h"

namespace roroz {

std::optional<std::string_view> ParseBarcode(const Layout& layout, std::string_view line)
{
    std::string_view barcode;
    if (layout.fixed()) {
        // The record must reach into its price field; a shorter line is cut.
        if (line.size() <= layout.barcodeWidth + layout.descriptionWidth)
            return std::nullopt;
        barcode = line.substr(0, layout.barcodeWidth);
    } else {
        // barcode;description;price at least; lines 3 and 4 are optional.
        const std::size_t first = line.find(';');
        // "123;abc" is not a record; "123;abc;" is, with an empty price.
        if (first == std::string_view::npos || line.find(';', first + 1) == std::string_view::npos)
            return std::nullopt;
        barcode = line.substr(0, first);
    }
    barcode = TrimBoth(barcode);
    // A barcode that is blank once trimmed makes the line not a record.
    if (barcode.empty())
        return std::nullopt;
    return barcode;
}

std::optional<RawRecord> ParseRecord(const Layout& layout, std::string_view line)
{
    const std::optional<std::string_view> barcode = ParseBarcode(layout, line);
    if (!barcode)
        return std::nullopt;
    RawRecord r;
    r.barcode = *barcode;
    if (layout.fixed()) {
        const std::size_t w = layout.barcodeWidth;
        const std::size_t d = layout.descriptionWidth;
        const std::size_t p = layout.priceWidth;
        auto field = [&](std::size_t from, std::size_t width) {
            // A field that starts past the line's end is empty; substr cuts one that runs past it.
            return from < line.size() ? line.substr(from, width) : std::string_view{};
        };
        r.description = TrimRight(field(w, d));
        r.price = TrimRight(field(w + d, p));
        r.line3 = TrimRight(field(w + d + p, kFixedLineWidth));
        r.line4 = TrimRight(field(w + d + p + kFixedLineWidth, kFixedLineWidth));
    } else {
        std::string_view fields[5];
        std::size_t count = 0;
        std::string_view rest = line;
        // At most five fields: anything after a fifth separator is dropped, and fields the line
        // lacks stay empty, so "1;a;2" leaves line3 and line4 empty.
        while (count < 5) {
            const std::size_t sep = rest.find(';');
            fields[count++] = rest.substr(0, sep);
            if (sep == std::string_view::npos)
                break;
            rest.remove_prefix(sep + 1);
        }
        // fields[0] is not used: the barcode comes trimmed from ParseBarcode.
        r.description = TrimRight(fields[1]);
        r.price = TrimRight(fields[2]);
        r.line3 = TrimRight(fields[3]);
        r.line4 = TrimRight(fields[4]);
    }
    return r;
}

}  // namespace roroz
