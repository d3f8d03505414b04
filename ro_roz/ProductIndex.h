// An index of the TXT product file's barcodes: the file's records, parsed
// where they lie, filed by their keys (BarcodeKey) in a table of line
// offsets (SlotTable). The file's bytes stay with the caller; the index
// holds only offsets, so it costs a fraction of the file. No I/O.
//
// One table answers both exact and GTIN lookups in the usual layouts; a
// second one holds GTIN keys only for layouts whose padding changes a
// numeric barcode's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BarcodeKey.h"
#include "Layout.h"
#include "Record.h"
#include "SlotTable.h"

namespace roroz {

struct Product {
    std::string barcode;  // as the file holds it, trimmed, UTF-8
    std::string description, price, line3, line4;  // folded to ASCII
};

class ProductIndex {
public:
    // Indexes data (the whole product file) under layout, then checks its
    // encoding, on the calling thread. data must outlive the index and stay
    // unchanged.
    void Build(const Layout& layout, std::string_view data);

    // Indexes a file while it is still being read into base: wait(have)
    // blocks until more than `have` bytes are in and returns their count, or
    // returns at most `have` when no more will come. expected is the size
    // the file should reach. The encoding is given afterwards (SetUtf8).
    using WaitForBytes = std::function<std::size_t(std::size_t have)>;
    void BuildFrom(const Layout& layout, const char* base, std::size_t expected, const WaitForBytes& wait);
    void SetUtf8(bool utf8) { utf8_ = utf8; }
    void Clear();

    // A scanned code made ready for this index's layout.
    struct Query {
        std::string_view trimmed;
        std::string normalised;
        std::uint64_t key = 0;
    };
    // False for a blank code, which matches nothing.
    bool Prepare(std::string_view scanned, Query& query) const;

    // Offset of the first line whose barcode matches, or nullopt.
    std::optional<std::size_t> Find(const Query& query) const;
    std::optional<std::size_t> Find(std::string_view scanned) const;

    // Hints for a Find that follows: start loading the query's table slot /
    // the line that slot points to into the cache, so that the memory waits
    // overlap other work (the file checks). No effect on results.
    void PrefetchSlot(const Query& query) const;
    void PrefetchLine(const Query& query) const;

    // The record of the line at offset (an offset Find returned).
    std::optional<RawRecord> RecordAt(std::size_t offset) const;
    // Fills product from the line at offset, reusing its strings' storage.
    void ProductAt(std::size_t offset, Product& product) const;

    bool utf8() const { return utf8_; }
    std::size_t size() const { return count_; }

private:
    std::string_view LineAt(std::size_t offset) const;
    // Only the barcode; nullopt for a line that is not a record.
    std::optional<std::string_view> BarcodeAt(std::size_t offset) const;
    std::uint64_t PrimaryKeyAt(std::size_t offset) const;
    std::uint64_t GtinKeyAt(std::size_t offset) const;

    Layout layout_;
    BarcodeKey key_;
    std::string_view data_;
    bool utf8_ = true;
    std::size_t count_ = 0;
    SlotTable primary_;
    SlotTable gtin_;
};

}  // namespace roroz
