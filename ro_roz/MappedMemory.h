// Anonymous memory of its own, zero-filled: the one place where the library
// maps memory. Large blocks go on huge pages where the system allows, so
// that reading a file into them and the index's random accesses cost fewer
// address translations.
#pragma once

#include <cstddef>
#include <sys/mman.h>
#include <utility>

namespace roroz {

class MappedMemory {
public:
    MappedMemory() = default;
    ~MappedMemory() { Release(); }
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;
    MappedMemory(MappedMemory&& other) noexcept { swap(other); }
    MappedMemory& operator=(MappedMemory&& other) noexcept
    {
        swap(other);
        return *this;
    }

    // At least bytes of fresh zeroed memory, in place of what was held;
    // false (and nothing held) when it cannot be had.
    bool Allocate(std::size_t bytes)
    {
        Release();
        constexpr std::size_t kPage = 4096;
        constexpr std::size_t kHuge = 2u << 20;
        std::size_t size = bytes >= kHuge ? (bytes + kHuge - 1) / kHuge * kHuge : (bytes + kPage - 1) / kPage * kPage;
        if (size == 0)
            size = kPage;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
#ifdef MADV_HUGEPAGE
        if (size >= kHuge)
            ::madvise(p, size, MADV_HUGEPAGE);
#endif
        data_ = p;
        size_ = size;
        return true;
    }
    void Release()
    {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    void swap(MappedMemory& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    void* data() const { return data_; }
    // The bytes mapped (at least those asked for).
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace roroz
