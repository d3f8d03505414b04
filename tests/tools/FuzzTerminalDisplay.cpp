// libFuzzer target: any byte stream into the terminal display renderer of 2
// and 4 lines and the answer tracker.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AnswerTracker.h"
#include "TerminalDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int lines : {2, 4}) {
        terminal::TerminalDisplay display(lines);
        display.Feed(bytes);
        for (int l = 0; l <= 5; ++l) {
            if (display.Line(l).size() != terminal::TerminalDisplay::kColumns)
                __builtin_trap();
        }
        terminal::AnswerTracker tracker(lines);
        tracker.Feed(bytes);
    }
    return 0;
}
