// An open-addressing table of 8-byte slots, each a tag of the key and an
// offset (of a line in the product file). It stores no keys: the caller
// says whether the entry at an offset matches, and recomputes an entry's key
// when the table grows. Memory of its own (MappedMemory), so that large
// tables sit on huge pages and a lookup's random access costs fewer address
// translations. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "MappedMemory.h"

namespace roroz {

class SlotTable {
public:
    // Offsets must stay below this.
    static constexpr std::uint64_t kOffsetBits = 40;
    static constexpr std::uint64_t kMaxOffset = (std::uint64_t{1} << kOffsetBits) - 2;

    // Empty, sized for expected entries (it grows past them); throws
    // std::bad_alloc when memory cannot be had.
    void Reset(std::size_t expected);
    void Clear();
    std::size_t size() const { return used_; }

    // The smallest matching offset among the entries filed under key.
    template <typename Matches>
    std::optional<std::size_t> FirstMatch(std::uint64_t key, Matches matches) const
    {
        if (size_ == 0)
            return std::nullopt;
        const std::uint64_t tag = Tag(key);
        std::optional<std::size_t> best;
        for (std::size_t i = Bucket(key);; i = Next(i)) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0)
                return best;
            if ((slot >> kOffsetBits) == tag) {
                const std::size_t offset = OffsetOf(slot);
                if ((!best || offset < *best) && matches(offset))
                    best = offset;
            }
        }
    }

    // Files offset under key unless an entry that matches is there already
    // (the first one wins). keyAt(offset) gives an entry's key again when
    // the table must grow.
    template <typename Matches, typename KeyAt>
    void Insert(std::uint64_t key, std::size_t offset, Matches matches, KeyAt keyAt)
    {
        if ((used_ + 1) * 3 > size_ * 2)
            Grow(keyAt);
        const std::uint64_t tag = Tag(key);
        for (std::size_t i = Bucket(key);; i = Next(i)) {
            std::uint64_t& slot = slots_[i];
            if (slot == 0) {
                slot = (tag << kOffsetBits) | (static_cast<std::uint64_t>(offset) + 1);
                ++used_;
                return;
            }
            if ((slot >> kOffsetBits) == tag && matches(OffsetOf(slot)))
                return;
        }
    }

    // Hint: start loading key's first slot into the cache.
    void Prefetch(std::uint64_t key) const
    {
        if (size_ != 0)
            __builtin_prefetch(&slots_[Bucket(key)]);
    }
    // The offset in key's first slot, if it holds one: a guess at where a
    // lookup will read, for prefetching only.
    std::optional<std::size_t> FirstOffset(std::uint64_t key) const
    {
        if (size_ == 0)
            return std::nullopt;
        const std::uint64_t slot = slots_[Bucket(key)];
        if (slot == 0)
            return std::nullopt;
        return OffsetOf(slot);
    }

private:
    static std::uint64_t Tag(std::uint64_t key) { return (key & 0xFFFFFF) | 1; }  // never 0: a used slot is not 0
    static std::size_t OffsetOf(std::uint64_t slot)
    {
        return static_cast<std::size_t>((slot & ((std::uint64_t{1} << kOffsetBits) - 1)) - 1);
    }
    // The bucket comes from the key's high bits, the tag from its low ones.
    std::size_t Bucket(std::uint64_t key) const
    {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(key) * size_) >> 64);
    }
    std::size_t Next(std::size_t i) const { return i + 1 == size_ ? 0 : i + 1; }
    void Allocate(std::size_t n);

    // Doubles the table, placing each entry again by its key.
    template <typename KeyAt>
    void Grow(KeyAt keyAt)
    {
        MappedMemory old;
        old.swap(memory_);
        const std::uint64_t* oldSlots = slots_;
        const std::size_t oldSize = size_;
        Allocate(oldSize * 2 + 16);
        for (std::size_t k = 0; k < oldSize; ++k) {
            const std::uint64_t slot = oldSlots[k];
            if (slot == 0)
                continue;
            std::size_t i = Bucket(keyAt(OffsetOf(slot)));
            while (slots_[i] != 0)
                i = Next(i);
            slots_[i] = slot;
        }
    }

    MappedMemory memory_;
    std::uint64_t* slots_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

}  // namespace roroz
