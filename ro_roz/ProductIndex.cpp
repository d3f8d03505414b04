/*
 * Indexes the product file's records by barcode and answers lookups from that index. BuildFrom
 * walks the lines as their bytes arrive through wait, parses each barcode and files the line's
 * offset in primary_ under the hash of its normalised form, and in gtin_ under its GTIN key for
 * layouts that need one. Find tries the exact normalised form first, then the numeric GTIN value
 * for codes of GTIN length. Every answer is an offset that LineAt turns back into a line, so data_
 * must stay valid and unchanged while the index is in use.
 */
#include "ProductIndex.h"

#include <cstring>
#include <new>
#include <algorithm>

#include "Text.h"

namespace roroz {
namespace {

// Lines keyed ahead of their insertion, so that the table's cache misses
// overlap instead of queueing.
constexpr std::size_t kBatch = 32;

}  // namespace

void ProductIndex::Clear()
{
    data_ = {};
    count_ = 0;
    primary_.Clear();
    gtin_.Clear();
}

std::string_view ProductIndex::LineAt(std::size_t offset) const
{
    if (offset >= data_.size())
        return {};
    const char* start = data_.data() + offset;
    const std::size_t rest = data_.size() - offset;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', rest));
    std::string_view line(start, nl ? static_cast<std::size_t>(nl - start) : rest);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::optional<std::string_view> ProductIndex::BarcodeAt(std::size_t offset) const
{
    return ParseBarcode(layout_, LineAt(offset));
}

void ProductIndex::Build(const Layout& layout, std::string_view data)
{
    // Whole data at hand (the fuzzer, tests): one thread does it all. The
    // product file's own load reads and checks beside the indexing.
    BuildFrom(layout, data.data(), data.size(), [&data](std::size_t) { return data.size(); });
    // Build's own encoding check skips a leading byte-order mark just as BuildFrom does, and
    // overrides the utf8_ that BuildFrom set to true.
    const std::string_view body = data.substr(0, 3) == "\xEF\xBB\xBF" ? data.substr(3) : data;
    utf8_ = IsValidUtf8(body);
}

std::uint64_t ProductIndex::PrimaryKeyAt(std::size_t offset) const
{
    // A buffer apart from BuildFrom's normalised: the table calls this while growing, inside an
    // Insert whose match callback still reads that buffer, so sharing it would corrupt the
    // comparison.
    thread_local std::string normalised;
    key_.Normalise(BarcodeAt(offset).value_or(std::string_view{}), normalised);
    return BarcodeKey::KeyOf(normalised);
}

std::uint64_t ProductIndex::GtinKeyAt(std::size_t offset) const
{
    // A barcode with no GTIN value is keyed as the value 0.
    return BarcodeKey::GtinKey(GtinValue(BarcodeAt(offset).value_or(std::string_view{})).value_or(0));
}

void ProductIndex::BuildFrom(const Layout& layout, const char* base, std::size_t expected, const WaitForBytes& wait)
{
    Clear();
    layout_ = layout;
    key_ = BarcodeKey(layout);
    utf8_ = true;

    // Waits until three bytes or the whole file are in, so that the byte-order mark can be
    // checked; a wait that brings nothing new ends it early.
    std::size_t available = wait(0);
    while (available < 3 && available < expected) {
        const std::size_t more = wait(available);
        if (more <= available)
            break;
        available = more;
    }
    std::size_t begin = 0;
    if (available >= 3 && std::memcmp(base, "\xEF\xBB\xBF", 3) == 0)
        begin = 3;
    // Offsets are counted from after the byte-order mark.
    const char* data = base + begin;
    auto ready = [&] { return available > begin ? available - begin : 0; };
    data_ = std::string_view(data, ready());

    // Offsets must fit the slots; a product file of a terabyte is not one.
    if (expected >= SlotTable::kMaxOffset)
        return;

    // Size the tables from the lines of what has arrived; if the rest holds
    // more lines than that suggests, the tables grow.
    const std::size_t sample = std::min<std::size_t>(ready(), 1u << 20);
    // Starts at one for a last line without a line end. For example, 10001 lines in a 1 MiB sample
    // of a 10 MiB file give 10 × 10001 × 1.05 + 16 = 105026; a sample that covers the whole file
    // gives its count as is.
    std::size_t sampleLines = 1;
    for (const char *p = data, *end = data + sample;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
        ++sampleLines;
    const std::size_t estimate =
        sample >= expected - begin ? sampleLines
                                   : static_cast<std::size_t>(static_cast<double>(expected) / static_cast<double>(sample) *
                                                              static_cast<double>(sampleLines) * 1.05) + 16;
    primary_.Reset(estimate);
    // Without a GTIN table, Find's GTIN step searches primary_ under the GTIN key.
    const bool gtinTable = key_.NeedsGtinKeys();
    if (gtinTable)
        gtin_.Reset(estimate);

    struct Pending {
        std::uint64_t hash;
        std::size_t offset;
        std::string_view barcode;
    };
    // Keys are hashed and their slots prefetched as lines are parsed; insertion waits until kBatch
    // are pending, so the prefetches have time to arrive.
    Pending batch[kBatch];
    std::size_t pending = 0;
    std::string normalised;

    auto primaryKeyAt = [this](std::size_t at) { return PrimaryKeyAt(at); };
    auto flush = [&] {
        for (std::size_t k = 0; k < pending; ++k) {
            const Pending& p = batch[k];
            // normalised is one buffer shared by all lines, so each pending entry's form is
            // rebuilt just before its insert compares it with the entries already filed.
            key_.Normalise(p.barcode, normalised);
            // Lines are inserted in file order and Insert keeps an existing match, so a barcode
            // that repeats keeps its earliest line.
            primary_.Insert(
                p.hash, p.offset,
                [&](std::size_t at) {
                    const std::optional<std::string_view> o = BarcodeAt(at);
                    return o && key_.SameForm(*o, normalised);
                },
                primaryKeyAt);
        }
        pending = 0;
    };

    std::size_t offset = 0;
    bool more = true;
    while (true) {
        std::size_t end;
        // Searches only the bytes that have arrived.
        const char* nl = offset < ready() ? static_cast<const char*>(std::memchr(data + offset, '\n', ready() - offset))
                                          : nullptr;
        if (nl) {
            end = static_cast<std::size_t>(nl - data);
        } else if (more) {
            // No line end among the bytes that have arrived: waits for more and rescans from the
            // same offset; once wait brings nothing, more turns false and the tail is taken as the
            // last line.
            const std::size_t got = wait(available);
            if (got > available) {
                available = got;
                // Widened at once, because LineAt rejects offsets beyond data_ and the match
                // callbacks must see the lines just arrived.
                data_ = std::string_view(data, ready());
                continue;
            }
            more = false;
            continue;
        } else if (offset < ready()) {
            end = ready();  // the last line has no line end
        } else {
            break;
        }
        std::string_view line(data + offset, end - offset);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // A line that is not a record is skipped; count_ counts records only.
        if (const std::optional<std::string_view> barcode = ParseBarcode(layout_, line)) {
            key_.Normalise(*barcode, normalised);
            const std::uint64_t hash = BarcodeKey::KeyOf(normalised);
            primary_.Prefetch(hash);
            batch[pending++] = {hash, offset, *barcode};
            if (pending == kBatch)
                flush();

            if (gtinTable) {
                if (const std::optional<std::uint64_t> value = GtinValue(*barcode)) {
                    // Inserted at once, not batched; lines of equal GTIN value keep the first one.
                    gtin_.Insert(
                        BarcodeKey::GtinKey(*value), offset,
                        [&](std::size_t at) {
                            const std::optional<std::string_view> o = BarcodeAt(at);
                            return o && GtinValue(*o) == value;
                        },
                        [this](std::size_t at) { return GtinKeyAt(at); });
                }
            }
            ++count_;
        }
        // Past the line end; after the last line this goes beyond ready(), which ends the loop at
        // the next pass.
        offset = end + 1;
    }
    // Files the last, incomplete batch.
    flush();
}

bool ProductIndex::Prepare(std::string_view scanned, Query& query) const
{
    // trimmed is a view into scanned, which must outlive the query.
    query.trimmed = TrimBoth(scanned);
    if (query.trimmed.empty())
        return false;
    key_.Normalise(query.trimmed, query.normalised);
    query.key = BarcodeKey::KeyOf(query.normalised);
    return true;
}

std::optional<std::size_t> ProductIndex::Find(std::string_view scanned) const
{
    Query query;
    if (!Prepare(scanned, query))
        return std::nullopt;
    return Find(query);
}

std::optional<std::size_t> ProductIndex::Find(const Query& query) const
{
    // A query that Prepare rejected matches nothing.
    if (query.trimmed.empty())
        return std::nullopt;
    // Exact match of the comparison forms: unique in the table.
    if (auto hit = primary_.FirstMatch(query.key, [&](std::size_t offset) {
            const std::optional<std::string_view> b = BarcodeAt(offset);
            return b && key_.SameForm(*b, query.normalised);
        }))
        return hit;

    // A scanned EAN-8, UPC-A, EAN-13 or GTIN-14 also finds the same product
    // written in another of these forms: the first line of equal value.
    const std::size_t n = query.trimmed.size();
    // Checks the trimmed length, before normalisation.
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return std::nullopt;
    const std::optional<std::uint64_t> value = GtinValue(query.trimmed);
    if (!value)
        return std::nullopt;
    auto sameValue = [&](std::size_t offset) {
        const std::optional<std::string_view> b = BarcodeAt(offset);
        return b && GtinValue(*b) == value;
    };
    // FirstMatch returns the smallest matching offset, that is the earliest line in the file.
    return (key_.NeedsGtinKeys() ? gtin_ : primary_).FirstMatch(BarcodeKey::GtinKey(*value), sameValue);
}

void ProductIndex::PrefetchSlot(const Query& query) const
{
    if (!query.trimmed.empty())
        primary_.Prefetch(query.key);
}

void ProductIndex::PrefetchLine(const Query& query) const
{
    if (query.trimmed.empty())
        return;
    const std::optional<std::size_t> offset = primary_.FirstOffset(query.key);
    // The slot may belong to another key; the bounds check keeps the prefetch inside data_.
    if (offset && *offset < data_.size()) {
        // A line of a hundred bytes spans two cache lines.
        const char* line = data_.data() + *offset;
        __builtin_prefetch(line);
        __builtin_prefetch(line + 64);
    }
}

std::optional<RawRecord> ProductIndex::RecordAt(std::size_t offset) const
{
    return ParseRecord(layout_, LineAt(offset));
}

void ProductIndex::ProductAt(std::size_t offset, Product& product) const
{
    const std::optional<RawRecord> r = RecordAt(offset);
    // An offset that is not a record yields an empty product.
    if (!r) {
        product = Product{};
        return;
    }
    // utf8_ tells these conversions whether the file's bytes are UTF-8.
    ToUtf8(r->barcode, utf8_, product.barcode);
    FoldToAscii(r->description, utf8_, product.description);
    FoldToAscii(r->price, utf8_, product.price);
    FoldToAscii(r->line3, utf8_, product.line3);
    FoldToAscii(r->line4, utf8_, product.line4);
}

}  // namespace roroz
