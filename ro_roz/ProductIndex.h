// An index of the TXT product file's barcodes: a compact open-addressing
// table of 8-byte slots (hash tag and line offset). The file's bytes stay
// with the caller; the index holds only offsets, so it costs a fraction of
// the file. No I/O.
//
// A barcode is keyed by its comparison form (padded as the layout says);
// when that form is all digits (at most 14), by its numeric value instead,
// which is also its GTIN-14 key. So in the usual layouts (no width, or
// right-aligned zero padding) one table answers both the exact and the GTIN
// lookup; a second table holds GTIN keys only for layouts whose padding
// changes a numeric barcode's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Layout.h"
#include "MappedMemory.h"
#include "Record.h"

namespace roroz {

struct Product {
    std::string barcode;  // as the file holds it, trimmed, UTF-8
    std::string description, price, line3, line4;  // folded to ASCII
};

// A zeroed array of slots in memory of its own (MappedMemory): large ones
// on huge pages, so that a lookup's random access into the table costs
// fewer address translations.
class SlotArray {
public:
    // n zeroed slots; throws std::bad_alloc when memory cannot be had.
    bool assign(std::size_t n);
    void swap(SlotArray& other) noexcept
    {
        memory_.swap(other.memory_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint64_t& operator[](std::size_t i) { return data_[i]; }
    const std::uint64_t& operator[](std::size_t i) const { return data_[i]; }
    const std::uint64_t* begin() const { return data_; }
    const std::uint64_t* end() const { return data_ + size_; }

private:
    MappedMemory memory_;
    std::uint64_t* data_ = nullptr;
    std::size_t size_ = 0;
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
    struct Table {
        SlotArray slots;  // 0 = empty; tag << 40 | (offset + 1)
        std::size_t used = 0;
        void Reset(std::size_t expected);
        std::size_t Bucket(std::uint64_t hash) const;
        bool Full() const { return (used + 1) * 3 > slots.size() * 2; }
    };

    std::string_view LineAt(std::size_t offset) const;
    std::optional<RawRecord> Parse(std::string_view line) const;
    // Only the barcode; nullopt for a line that is not a record.
    std::optional<std::string_view> ParseBarcode(std::string_view line) const;
    // The barcode padded as the layout says (the comparison form) into out.
    void Normalise(std::string_view trimmed, std::string& out) const;
    // Whether trimmed's comparison form is normalised.
    bool SameForm(std::string_view trimmed, std::string_view normalised) const;
    // Key of a comparison form: its value when it is 1 to 14 digits.
    static std::uint64_t KeyOf(std::string_view normalised);
    bool NeedsGtinTable() const;

    template <typename Matches>
    std::optional<std::size_t> FirstMatch(const Table& table, std::uint64_t hash, Matches matches) const;
    template <typename Matches>
    void Insert(Table& table, std::uint64_t hash, std::size_t offset, Matches matches);
    // Doubles a table that an underestimated line count filled, placing its
    // entries again by their keys (recomputed from their lines).
    void Grow(Table& table, bool gtin);
    std::uint64_t PrimaryKeyAt(std::size_t offset) const;
    std::uint64_t GtinKeyAt(std::size_t offset) const;

    Layout layout_;
    std::string_view data_;
    bool utf8_ = true;
    std::size_t count_ = 0;
    Table primary_;
    Table gtin_;
};

// The value of an all-digit barcode of 1 to 14 digits (its GTIN-14 form
// compares equal exactly when the values do); nullopt otherwise.
std::optional<std::uint64_t> GtinValue(std::string_view barcode);

}  // namespace roroz
