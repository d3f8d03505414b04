// The terminal display as the emulator renders it, against byte sequences.
#include <gtest/gtest.h>

#include "AnswerTracker.h"
#include "TerminalDisplay.h"

using terminal::TerminalDisplay;

namespace {

// Pad widens each expected line to kColumns with blanks so it equals what Line returns.
struct Case {
    const char* name;
    int lines;
    std::string bytes;
    std::vector<std::string> shown;  // every line, without its trailing blanks
};

std::string Pad(std::string s)
{
    s.resize(TerminalDisplay::kColumns, ' ');
    return s;
}

class Render : public ::testing::TestWithParam<Case> {};

TEST_P(Render, ShowsWhatTheBytesSay)
{
    const Case& c = GetParam();
    TerminalDisplay d(c.lines);
    d.Feed(c.bytes);
    ASSERT_EQ(static_cast<int>(c.shown.size()), c.lines);
    for (int l = 1; l <= c.lines; ++l)
        EXPECT_EQ(d.Line(l), Pad(c.shown[l - 1])) << c.name << " line " << l;
}

// Exactly one line's width: the overflow cases show that a 21st byte does not fit.
const std::string k20 = "ABCDEFGHIJKLMNOPQRST";

INSTANTIATE_TEST_SUITE_P(
    Bytes, Render,
    ::testing::Values(
        Case{"answer, two lines", 2, "\x07\x11" "Cafe Pilao 500g     \x12R$ 12,90            ", {"Cafe Pilao 500g", "R$ 12,90"}},
        Case{"answer, four lines", 4,
             "\x07\x11" + k20 + "linha tres         " + "\x12" + "R$ 1,00             " + "linha quatro       ",
             {k20, "R$ 1,00", "linha tres", "linha quatro"}},
        Case{"two lines: overflow dropped", 2, "\x11" + k20 + "XYZ", {k20, ""}},
        Case{"four lines: line 3 overflow dropped", 4, "\x11" + k20 + k20 + "XYZ", {k20, "", k20, ""}},
        Case{"7 clears all and goes home", 2, "\x11old\x12old\x07new", {"new", ""}},
        Case{"greeting codes clear their line", 4,
             "\x0e  Passe o Produto  \x10\x0f\x10\x15linha 3\x10\x16linha 4\x10",
             {"  Passe o Produto", "", "linha 3", "linha 4"}},
        Case{"line codes clear only their line", 2, "\x11" "abc\x12" "def\x0e" "X", {"X", "def"}},
        Case{"lines 3 and 4 do not exist on two lines", 2, "\x15gone\x16gone\x11ok", {"ok", ""}},
        Case{"goto does not clear", 2, "\x11" "abcdef\x11XY", {"XYcdef", ""}},
        Case{"other codes mean nothing", 2, "a\x01\x02\x1b" "b\x10" "c", {"abc", ""}},
        Case{"text before any code starts at line 1", 2, "hi", {"hi", ""}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Only a complete answer counts: 0x07, 0x11, one line of text, 0x12 and a second line, each 20
// bytes on two lines and 39 on four. Split across two Feed calls, the answer counts at the second
// call, and a two-line answer counts 0 on a four-line tracker.
TEST(AnswerTracker, CountsCompleteAnswersOnly)
{
    terminal::AnswerTracker two(2), four(4);
    const std::string answer2 = "\x07\x11" + std::string(20, 'd') + "\x12" + std::string(20, 'p');
    EXPECT_EQ(two.Feed("\x0e  Passe o Produto\x10"), 0) << "a greeting is not an answer";
    EXPECT_EQ(two.Feed(answer2.substr(0, 30)), 0);
    EXPECT_EQ(two.Feed(answer2.substr(30)), 1);
    EXPECT_EQ(two.Feed(answer2 + answer2), 2);
    const std::string answer4 = "\x07\x11" + std::string(39, 'd') + "\x12" + std::string(39, 'p');
    EXPECT_EQ(four.Feed(answer4), 1);
    EXPECT_EQ(four.Feed(answer2), 0);
}

}  // namespace
