// libFuzzer target for the record parser alone: arbitrary bytes as the
// lookup settings file and as lines. Every field must be a part of its line,
// the barcode trimmed on both sides and never empty, the other fields
// trimmed on the right; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "Layout.h"
#include "Record.h"

namespace {

bool Within(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t layoutSize = size ? static_cast<unsigned char>(bytes[0]) % 64 : 0;
    const std::string_view afterLen = bytes.substr(size ? 1 : 0);
    const roroz::Layout layout = roroz::ParseLayout(afterLen.substr(0, layoutSize));
    std::string_view rest = afterLen.substr(std::min(layoutSize, afterLen.size()));
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);

        const auto barcode = roroz::ParseBarcode(layout, line);
        const auto record = roroz::ParseRecord(layout, line);
        if (barcode.has_value() != record.has_value())
            std::abort();
        if (!record)
            continue;
        if (record->barcode != *barcode || record->barcode.empty() || Blank(record->barcode.front()) ||
            Blank(record->barcode.back()))
            std::abort();
        for (const std::string_view field :
             {record->barcode, record->description, record->price, record->line3, record->line4}) {
            if (!Within(field, line))
                std::abort();
        }
        for (const std::string_view field : {record->description, record->price, record->line3, record->line4}) {
            if (!field.empty() && Blank(field.back()))
                std::abort();
        }
    }
    return 0;
}
