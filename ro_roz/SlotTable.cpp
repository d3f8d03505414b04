#include "SlotTable.h"

#include <new>

namespace roroz {

void SlotTable::Allocate(std::size_t n)
{
    slots_ = nullptr;
    size_ = 0;
    if (!memory_.Allocate(n * sizeof(std::uint64_t)))
        throw std::bad_alloc();
    slots_ = static_cast<std::uint64_t*>(memory_.data());  // fresh anonymous memory reads as zeros
    size_ = n;
}

void SlotTable::Reset(std::size_t expected)
{
    // Load factor at most two thirds keeps probe runs short.
    Allocate(expected + expected / 2 + 16);
    used_ = 0;
}

void SlotTable::Clear()
{
    memory_.Release();
    slots_ = nullptr;
    size_ = 0;
    used_ = 0;
}

}  // namespace roroz
