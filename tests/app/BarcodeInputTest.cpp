// Gathering barcodes from the terminals' bytes, as a table of byte and tick
// sequences and the answers they lead to (what the window would answer).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BarcodeInput.h"

namespace {

struct Step {
    uint16_t terminal;  // 0: a tick of the time-out timer
    std::string bytes;
};

using Answers = std::vector<std::pair<uint16_t, std::string>>;

// Runs the steps with a time-out of `limit` ticks, answering as the window does.
Answers Feed(const std::vector<Step>& steps, int limit, BarcodeInput& input)
{
    Answers answers;
    // Answered comes before Code, so each recorded code is what the terminal is answered with.
    auto answer = [&](uint16_t t) {
        input.Answered(t);
        answers.push_back({t, input.Code(t)});
    };
    for (const Step& s : steps) {
        if (s.terminal == 0) {
            // Tick with the limit returns the terminals whose code has run out of ticks; each is
            // answered in that order.
            for (uint16_t t : input.Tick(limit))
                answer(t);
            continue;
        }
        for (char c : s.bytes) {
            // Feed returns true when the byte ends a code, which is an Enter in these cases.
            if (input.Feed(s.terminal, c))
                answer(s.terminal);
        }
    }
    return answers;
}

TEST(BarcodeInput, EnterAndTimeOutEndACodePerTerminal)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int limit;
        Answers answers;
        bool gatheringAfter;
    };
    // 300 bytes, longer than the 255 that are kept.
    const std::string longCode(300, '7');
    // In the two-terminal case, with a limit of 3: terminal 2 ends "34" by Enter, and terminal 1
    // is answered "125" at the third tick after its first byte, because its later "5" does not
    // restart the count.
    const Case cases[] = {
        {"enter ends a code", {{1, "789\r"}}, 3, {{1, "789"}}, false},
        {"the time-out ends a code", {{1, "789"}, {0, ""}, {0, ""}, {0, ""}}, 3, {{1, "789"}}, false},
        {"not before the time-out", {{1, "789"}, {0, ""}, {0, ""}}, 3, {}, true},
        {"each terminal its own code and count",
         {{1, "12"}, {0, ""}, {2, "34"}, {1, "5"}, {0, ""}, {2, "\r"}, {0, ""}},
         3,
         {{2, "34"}, {1, "125"}},
         false},
        {"a byte after the answer starts a new code", {{1, "11\r"}, {1, "22\r"}}, 3, {{1, "11"}, {1, "22"}}, false},
        {"enter alone answers the last code again", {{1, "11\r"}, {1, "\r"}}, 3, {{1, "11"}, {1, "11"}}, false},
        {"enter before any byte answers an empty code", {{5, "\r"}}, 3, {{5, ""}}, false},
        {"ticks with nothing gathered answer nothing", {{0, ""}, {0, ""}}, 1, {}, false},
        {"an overlong code keeps its first 255 bytes", {{1, longCode + "\r"}}, 3, {{1, std::string(255, '7')}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarcodeInput input;
        EXPECT_EQ(Feed(c.steps, c.limit, input), c.answers);
        // Only the case stopped short of the time-out is still gathering.
        EXPECT_EQ(input.AnyGathering(), c.gatheringAfter);
    }
}

TEST(BarcodeInput, AnsweredCodeAndForgottenTerminal)
{
    BarcodeInput input;
    Feed({{1, "12345\r"}}, 3, input);
    // SetCode replaces what the terminal is answered with; a lone Enter then repeats the new code.
    input.SetCode(1, "0012345");  // the product's own barcode, as found
    EXPECT_EQ(input.Code(1), "0012345");
    EXPECT_EQ(Feed({{1, "\r"}}, 3, input), (Answers{{1, "0012345"}}));
    Feed({{1, "99"}}, 3, input);
    EXPECT_TRUE(input.Gathering(1));
    EXPECT_FALSE(input.Gathering(2));
    // Forget leaves terminal 1 with an empty code and no gathering, whatever it held before.
    input.Forget(1);  // disconnected mid-code
    EXPECT_EQ(input.Code(1), "");
    EXPECT_FALSE(input.AnyGathering());
}

}  // namespace
