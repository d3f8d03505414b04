#include "ProductIndex.h"

#include <cstring>
#include <new>
#include <algorithm>

#include "Text.h"

namespace roroz {
namespace {

constexpr std::uint64_t kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
// Lines hashed ahead of their insertion, so that the table's cache misses
// overlap instead of queueing.
constexpr std::size_t kBatch = 32;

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
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    // Keep string keys apart from numeric ones.
    return Mix(h ^ 0x9e3779b97f4a7c15ull);
}

// The bucket comes from the hash's high bits, the tag from its low ones.
std::uint64_t Tag(std::uint64_t hash)
{
    return (hash & 0xFFFFFF) | 1;  // never zero, so a used slot is never 0
}

std::size_t OffsetOf(std::uint64_t slot)
{
    return static_cast<std::size_t>((slot & kOffsetMask) - 1);
}

}  // namespace

std::optional<std::uint64_t> GtinValue(std::string_view barcode)
{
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

bool SlotArray::assign(std::size_t n)
{
    data_ = nullptr;
    size_ = 0;
    if (!memory_.Allocate(n * sizeof(std::uint64_t)))
        throw std::bad_alloc();
    data_ = static_cast<std::uint64_t*>(memory_.data());  // fresh anonymous memory reads as zeros
    size_ = n;
    return true;
}

void ProductIndex::Table::Reset(std::size_t expected)
{
    // Load factor at most two thirds keeps probe runs short.
    slots.assign(expected + expected / 2 + 16);
    used = 0;
}

std::size_t ProductIndex::Table::Bucket(std::uint64_t hash) const
{
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots.size()) >> 64);
}

void ProductIndex::Clear()
{
    data_ = {};
    count_ = 0;
    primary_ = Table{};
    gtin_ = Table{};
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

std::optional<std::string_view> ProductIndex::ParseBarcode(std::string_view line) const
{
    return roroz::ParseBarcode(layout_, line);
}

std::optional<RawRecord> ProductIndex::Parse(std::string_view line) const
{
    return ParseRecord(layout_, line);
}

void ProductIndex::Normalise(std::string_view trimmed, std::string& out) const
{
    const std::size_t w = layout_.barcodeWidth;
    out.clear();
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

bool ProductIndex::SameForm(std::string_view trimmed, std::string_view normalised) const
{
    // Normalise's result, compared without building it.
    const std::size_t w = layout_.barcodeWidth;
    if (w == 0 || trimmed.size() >= w)
        return trimmed == normalised;
    if (normalised.size() != w)
        return false;
    const std::size_t fill = w - trimmed.size();
    const std::string_view padding = layout_.leftAligned ? normalised.substr(trimmed.size()) : normalised.substr(0, fill);
    const std::string_view text = layout_.leftAligned ? normalised.substr(0, trimmed.size()) : normalised.substr(fill);
    return text == trimmed && padding.find_first_not_of(layout_.pad) == std::string_view::npos;
}

std::uint64_t ProductIndex::KeyOf(std::string_view normalised)
{
    if (const std::optional<std::uint64_t> value = GtinValue(normalised))
        return Mix(*value);
    return HashBytes(normalised);
}

bool ProductIndex::NeedsGtinTable() const
{
    // Padding keeps a numeric barcode's value only when zeros go on its left
    // and the result still fits 14 digits.
    const Layout& l = layout_;
    return l.barcodeWidth > 0 && (l.leftAligned || l.pad != '0' || l.barcodeWidth > 14);
}

template <typename Matches>
std::optional<std::size_t> ProductIndex::FirstMatch(const Table& table, std::uint64_t hash, Matches matches) const
{
    if (table.slots.empty())
        return std::nullopt;
    const std::uint64_t tag = Tag(hash);
    std::optional<std::size_t> best;
    for (std::size_t i = table.Bucket(hash);; i = (i + 1 == table.slots.size()) ? 0 : i + 1) {
        const std::uint64_t slot = table.slots[i];
        if (slot == 0)
            return best;
        if ((slot >> kOffsetBits) == tag) {
            const std::size_t offset = OffsetOf(slot);
            if ((!best || offset < *best) && matches(offset))
                best = offset;
        }
    }
}

template <typename Matches>
void ProductIndex::Insert(Table& table, std::uint64_t hash, std::size_t offset, Matches matches)
{
    const std::uint64_t tag = Tag(hash);
    for (std::size_t i = table.Bucket(hash);; i = (i + 1 == table.slots.size()) ? 0 : i + 1) {
        std::uint64_t& slot = table.slots[i];
        if (slot == 0) {
            slot = (tag << kOffsetBits) | (static_cast<std::uint64_t>(offset) + 1);
            ++table.used;
            return;
        }
        // The first line with a barcode wins: a later duplicate is not kept.
        if ((slot >> kOffsetBits) == tag && matches(OffsetOf(slot)))
            return;
    }
}

void ProductIndex::Build(const Layout& layout, std::string_view data)
{
    // Whole data at hand (the fuzzer, tests): one thread does it all. The
    // product file's own load reads and checks beside the indexing.
    BuildFrom(layout, data.data(), data.size(), [&data](std::size_t) { return data.size(); });
    const std::string_view body = data.substr(0, 3) == "\xEF\xBB\xBF" ? data.substr(3) : data;
    utf8_ = IsValidUtf8(body);
}

std::uint64_t ProductIndex::PrimaryKeyAt(std::size_t offset) const
{
    thread_local std::string normalised;
    Normalise(ParseBarcode(LineAt(offset)).value_or(std::string_view{}), normalised);
    return KeyOf(normalised);
}

std::uint64_t ProductIndex::GtinKeyAt(std::size_t offset) const
{
    return Mix(GtinValue(ParseBarcode(LineAt(offset)).value_or(std::string_view{})).value_or(0));
}

void ProductIndex::Grow(Table& table, bool gtin)
{
    SlotArray old;
    old.swap(table.slots);
    table.slots.assign(old.size() * 2);
    for (const std::uint64_t slot : old) {
        if (slot == 0)
            continue;
        const std::uint64_t hash = gtin ? GtinKeyAt(OffsetOf(slot)) : PrimaryKeyAt(OffsetOf(slot));
        for (std::size_t i = table.Bucket(hash);; i = (i + 1 == table.slots.size()) ? 0 : i + 1) {
            if (table.slots[i] == 0) {
                table.slots[i] = slot;
                break;
            }
        }
    }
}

void ProductIndex::BuildFrom(const Layout& layout, const char* base, std::size_t expected, const WaitForBytes& wait)
{
    Clear();
    layout_ = layout;
    utf8_ = true;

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
    if (expected >= kOffsetMask)
        return;

    // Size the tables from the lines of what has arrived; if the rest holds
    // more lines than that suggests, the tables grow.
    const std::size_t sample = std::min<std::size_t>(ready(), 1u << 20);
    std::size_t sampleLines = 1;
    for (const char *p = data, *end = data + sample;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
        ++sampleLines;
    const std::size_t estimate =
        sample >= expected - begin ? sampleLines
                                   : static_cast<std::size_t>(static_cast<double>(expected) / static_cast<double>(sample) *
                                                              static_cast<double>(sampleLines) * 1.05) + 16;
    primary_.Reset(estimate);
    const bool gtinTable = NeedsGtinTable();
    if (gtinTable)
        gtin_.Reset(estimate);

    struct Pending {
        std::uint64_t hash;
        std::size_t offset;
        std::string_view barcode;
    };
    Pending batch[kBatch];
    std::size_t pending = 0;
    std::string normalised;

    auto flush = [&] {
        for (std::size_t k = 0; k < pending; ++k) {
            const Pending& p = batch[k];
            if (primary_.Full())
                Grow(primary_, false);
            Normalise(p.barcode, normalised);
            Insert(primary_, p.hash, p.offset, [&](std::size_t at) {
                const std::optional<std::string_view> o = ParseBarcode(LineAt(at));
                return o && SameForm(*o, normalised);
            });
        }
        pending = 0;
    };

    std::size_t offset = 0;
    bool more = true;
    while (true) {
        std::size_t end;
        const char* nl = offset < ready() ? static_cast<const char*>(std::memchr(data + offset, '\n', ready() - offset))
                                          : nullptr;
        if (nl) {
            end = static_cast<std::size_t>(nl - data);
        } else if (more) {
            const std::size_t got = wait(available);
            if (got > available) {
                available = got;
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

        if (const std::optional<std::string_view> barcode = ParseBarcode(line)) {
            Normalise(*barcode, normalised);
            const std::uint64_t hash = KeyOf(normalised);
            __builtin_prefetch(&primary_.slots[primary_.Bucket(hash)], 1);
            batch[pending++] = {hash, offset, *barcode};
            if (pending == kBatch)
                flush();

            if (gtinTable) {
                if (const std::optional<std::uint64_t> value = GtinValue(*barcode)) {
                    if (gtin_.Full())
                        Grow(gtin_, true);
                    Insert(gtin_, Mix(*value), offset, [&](std::size_t at) {
                        const std::optional<std::string_view> o = ParseBarcode(LineAt(at));
                        return o && GtinValue(*o) == value;
                    });
                }
            }
            ++count_;
        }
        offset = end + 1;
    }
    flush();
}

bool ProductIndex::Prepare(std::string_view scanned, Query& query) const
{
    query.trimmed = TrimBoth(scanned);
    if (query.trimmed.empty())
        return false;
    Normalise(query.trimmed, query.normalised);
    query.key = KeyOf(query.normalised);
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
    if (query.trimmed.empty())
        return std::nullopt;
    // Exact match of the comparison forms: unique in the table.
    if (auto hit = FirstMatch(primary_, query.key, [&](std::size_t offset) {
            const std::optional<std::string_view> b = ParseBarcode(LineAt(offset));
            return b && SameForm(*b, query.normalised);
        }))
        return hit;

    // A scanned EAN-8, UPC-A, EAN-13 or GTIN-14 also finds the same product
    // written in another of these forms: the first line of equal value.
    const std::size_t n = query.trimmed.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return std::nullopt;
    const std::optional<std::uint64_t> value = GtinValue(query.trimmed);
    if (!value)
        return std::nullopt;
    auto sameValue = [&](std::size_t offset) {
        const std::optional<std::string_view> b = ParseBarcode(LineAt(offset));
        return b && GtinValue(*b) == value;
    };
    return FirstMatch(NeedsGtinTable() ? gtin_ : primary_, Mix(*value), sameValue);
}

void ProductIndex::PrefetchSlot(const Query& query) const
{
    if (!query.trimmed.empty() && !primary_.slots.empty())
        __builtin_prefetch(&primary_.slots[primary_.Bucket(query.key)]);
}

void ProductIndex::PrefetchLine(const Query& query) const
{
    if (query.trimmed.empty() || primary_.slots.empty())
        return;
    const std::uint64_t slot = primary_.slots[primary_.Bucket(query.key)];
    if (slot != 0 && OffsetOf(slot) < data_.size()) {
        // A line of a hundred bytes spans two cache lines.
        const char* line = data_.data() + OffsetOf(slot);
        __builtin_prefetch(line);
        __builtin_prefetch(line + 64);
    }
}

std::optional<RawRecord> ProductIndex::RecordAt(std::size_t offset) const
{
    return Parse(LineAt(offset));
}

void ProductIndex::ProductAt(std::size_t offset, Product& product) const
{
    const std::optional<RawRecord> r = RecordAt(offset);
    if (!r) {
        product = Product{};
        return;
    }
    ToUtf8(r->barcode, utf8_, product.barcode);
    FoldToAscii(r->description, utf8_, product.description);
    FoldToAscii(r->price, utf8_, product.price);
    FoldToAscii(r->line3, utf8_, product.line3);
    FoldToAscii(r->line4, utf8_, product.line4);
}

}  // namespace roroz
