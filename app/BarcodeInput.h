// Gathers each terminal's barcode from the bytes it sends: Enter ends one at
// once, and so does the time-out, counted in ticks of the window's timer. A
// barcode keeps its first 255 bytes. No widgets, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BarcodeInput {
public:
    static constexpr std::size_t kMaxBarcode = 255;

    // A byte from a terminal. True when it was Enter: that terminal's code
    // is to be answered now (the code is unchanged; after an answer, Enter
    // alone answers the last code again).
    bool Feed(uint16_t terminal, char byte);
    // One tick of the time-out timer: the terminals whose code has waited
    // `limit` ticks and is to be answered now.
    std::vector<uint16_t> Tick(int limit);
    // The terminal's code is being answered: gathering ends, and its next
    // byte starts a new code.
    void Answered(uint16_t terminal);
    // The code as the answer found it (the product's own barcode).
    void SetCode(uint16_t terminal, const std::string& code);
    void Forget(uint16_t terminal);

    bool AnyGathering() const;
    // Whether the terminal is in the middle of a code.
    bool Gathering(uint16_t terminal) const;
    // Empty for a terminal that has sent nothing.
    std::string Code(uint16_t terminal) const;

private:
    struct Terminal {
        std::string code;
        bool startNew = true;
        bool gathering = false;
        int ticks = 0;
    };
    std::map<uint16_t, Terminal> terminals_;
    // Terminals in the middle of a code: asked at every answer, so counted
    // rather than looked for among hundreds of terminals.
    std::size_t gathering_ = 0;
};
