/*
 * Keeps one record per terminal in a map, created the first time Feed, Answered or SetCode names
 * that terminal. The calls go in this order: Feed for each byte, Tick once per timer tick, then
 * Answered and SetCode when the code is answered. Feed, Answered and Forget keep gathering_ equal
 * to the number of records whose gathering flag is set.
 */
#include "BarcodeInput.h"

bool BarcodeInput::Feed(uint16_t terminal, char byte)
{
    Terminal& in = terminals_[terminal];
    // Enter is not stored, and it neither clears the code nor resets the tick count.
    if (byte == 13)
        return true;
    if (in.startNew) {
        in.code.clear();
        in.startNew = false;
    }
    // The rest of an overlong code is dropped until it ends.
    if (in.code.size() < kMaxBarcode)
        in.code += byte;
    // Only a code's first byte starts the count, so the time-out runs from that byte, not from the
    // latest one.
    if (!in.gathering) {
        in.gathering = true;
        in.ticks = 0;
        ++gathering_;
    }
    return false;
}

std::vector<uint16_t> BarcodeInput::Tick(int limit)
{
    std::vector<uint16_t> due;
    for (auto& [t, in] : terminals_) {
        // A terminal returned here stays gathering until Answered, so it comes back on every later
        // tick.
        if (in.gathering && ++in.ticks >= limit)
            due.push_back(t);
    }
    return due;
}

void BarcodeInput::Answered(uint16_t terminal)
{
    Terminal& in = terminals_[terminal];
    // This check keeps gathering_ from dropping twice when a terminal is answered again, or
    // answered by Enter without having gathered.
    if (in.gathering)
        --gathering_;
    in.gathering = false;
    in.ticks = 0;
    in.startNew = true;
}

void BarcodeInput::SetCode(uint16_t terminal, const std::string& code)
{
    terminals_[terminal].code = code;
}

void BarcodeInput::Forget(uint16_t terminal)
{
    const auto it = terminals_.find(terminal);
    if (it == terminals_.end())
        return;
    if (it->second.gathering)
        --gathering_;
    terminals_.erase(it);
}

bool BarcodeInput::AnyGathering() const
{
    return gathering_ > 0;
}

bool BarcodeInput::Gathering(uint16_t terminal) const
{
    const auto it = terminals_.find(terminal);
    return it != terminals_.end() && it->second.gathering;
}

std::string BarcodeInput::Code(uint16_t terminal) const
{
    const auto it = terminals_.find(terminal);
    return it == terminals_.end() ? std::string() : it->second.code;
}
