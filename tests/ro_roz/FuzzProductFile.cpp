// libFuzzer target: arbitrary bytes as the lookup settings file and the
// product file, then lookups of barcodes taken from the same bytes. Must
// never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Layout.h"
#include "ProductIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // First byte: length of the layout part; then the layout; the rest is
    // the product file.
    const std::size_t layoutSize = size ? static_cast<unsigned char>(bytes[0]) % 64 : 0;
    const std::string_view afterLen = bytes.substr(size ? 1 : 0);
    const std::string_view layoutBytes = afterLen.substr(0, layoutSize);
    const std::string_view productBytes = afterLen.substr(layoutBytes.size());

    const roroz::Layout layout = roroz::ParseLayout(layoutBytes);
    roroz::ProductIndex index;
    index.Build(layout, productBytes);

    // Look up every line's first 16 bytes and a few fixed codes.
    std::size_t start = 0;
    for (int n = 0; n < 64 && start < productBytes.size(); ++n) {
        const std::size_t end = productBytes.find('\n', start);
        const std::string_view candidate = productBytes.substr(start, 16);
        if (auto offset = index.Find(candidate))
            { roroz::Product p; index.ProductAt(*offset, p); }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    for (const char* code : {"", "0", "012345678905", "00000000000000", ";", " "}) {
        if (auto offset = index.Find(code))
            { roroz::Product p; index.ProductAt(*offset, p); }
    }
    return 0;
}
