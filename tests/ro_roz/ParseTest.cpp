// The layout parser and the text folding on their own, as tables.
#include <gtest/gtest.h>

#include "Layout.h"
#include "Text.h"

using roroz::Layout;
using roroz::ParseLayout;

namespace {

// One row of the table: the bytes of a layout file and the fields ParseLayout must give for it,
// with desc and price the description and price widths and fixed the expected result of fixed().
struct LayoutCase {
    std::string file;
    bool left;
    std::size_t width;
    char pad;
    std::size_t desc, price;
    bool fixed;
};

class LayoutParse : public ::testing::TestWithParam<LayoutCase> {};

// Every field is compared in every row, so the rows also pin down defaults: nothing between the
// quotes, or no quotes at all, gives a blank pad.
TEST_P(LayoutParse, ReadsTheFirstThreeLines)
{
    const LayoutCase& c = GetParam();
    const Layout l = ParseLayout(c.file);
    EXPECT_EQ(l.leftAligned, c.left);
    EXPECT_EQ(l.barcodeWidth, c.width);
    EXPECT_EQ(l.pad, c.pad);
    EXPECT_EQ(l.descriptionWidth, c.desc);
    EXPECT_EQ(l.priceWidth, c.price);
    // Across the rows fixed() is true just where barcode, description and price widths are all
    // nonzero: 13, 30 and 10 give true, while 13, 20 and 0 give false.
    EXPECT_EQ(l.fixed(), c.fixed);
}

// A leading minus sets leftAligned, and text that is not a non-negative number reads as 0, as with
// "abc", "x" and "-1". Seven nines give 0 while six are clamped to 255. A leading byte-order mark
// is skipped, and lines may end in CRLF or LF.
INSTANTIATE_TEST_SUITE_P(
    Files, LayoutParse,
    ::testing::Values(LayoutCase{"-13'0'\r\n30'\r\n10'\r\n/p.txt\r\n", true, 13, '0', 30, 10, true},
                      LayoutCase{"13' '\r\n'\r\n'\r\n/p.txt\r\n", false, 13, ' ', 0, 0, false},
                      LayoutCase{"' '\r\n'\r\n'\r\n\r\n", false, 0, ' ', 0, 0, false},
                      LayoutCase{"13''\n20'\n8'\n", false, 13, ' ', 20, 8, true},
                      LayoutCase{"'0'\n20'\n8'\n", false, 0, '0', 20, 8, false},  // no barcode width: delimited
                      LayoutCase{"13'0'\n20'\n'\n", false, 13, '0', 20, 0, false},
                      LayoutCase{"abc'0'\nx'\n-1'\n", false, 0, '0', 0, 0, false},
                      LayoutCase{"9999999'0'\n", false, 0, '0', 0, 0, false},
                      // A barcode width beyond 255 is 255; the other widths are columns, kept.
                      LayoutCase{"999999'0'\n256'\n300'\n", false, 255, '0', 256, 300, true},
                      LayoutCase{"\xEF\xBB\xBF-8'*'", true, 8, '*', 0, 0, false},
                      LayoutCase{"", false, 0, ' ', 0, 0, false},
                      LayoutCase{"13", false, 13, ' ', 0, 0, false}));

// The utf8 flag tells FoldToAscii whether to decode the input as UTF-8 or to take it one byte per
// character, as the five-byte input giving five characters shows.
struct FoldCase {
    std::string in;
    bool utf8;
    std::string out;
};

class Fold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Fold, GivesPlainAscii)
{
    EXPECT_EQ(roroz::FoldToAscii(GetParam().in, GetParam().utf8), GetParam().out);
}

// A well-formed character with no ASCII form becomes a single '?', whatever its length in bytes,
// while an invalid sequence gives one '?' for each of its bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, Fold,
    ::testing::Values(FoldCase{"P\xC3\xA3o de A\xC3\xA7\xC3\xBA" "car", true, "Pao de Acucar"},
                      FoldCase{"\xC3\x87\xC3\x83O \xC3\x89 \xC3\x80 \xC3\x94 \xC3\x95 \xC3\x9C", true, "CAO E A O O U"},
                      FoldCase{"\xC3\x9F \xC3\x86 \xC5\x92 \xC5\x81\xC3\xB3" "d\xC5\xBA", true, "ss AE OE Lodz"},
                      FoldCase{"\xE2\x82\xAC \xF0\x9F\x8D\x8E", true, "? ?"},
                      FoldCase{"a\xCC\x83" "o", true, "ao"},  // decomposed accent
                      FoldCase{"\xC2\xA0" "1\xC2\xAA", true, " 1a"},
                      FoldCase{"\xE3\xE7\x80\x81\xFF", false, "ac??y"},
                      FoldCase{"\xC3", true, "?"},                   // cut sequence
                      FoldCase{"\xED\xA0\x80", true, "???"},         // surrogate
                      FoldCase{"\xC0\xAF", true, "??"}));           // overlong

// The answer is for the whole string: one bad byte after many valid ones makes it false.
TEST(Utf8, ValidityDecidesTheEncodingOfTheWholeFile)
{
    EXPECT_TRUE(roroz::IsValidUtf8("plain ascii text, long enough for the fast path"));
    EXPECT_TRUE(roroz::IsValidUtf8("caf\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x8D\x8E"));
    EXPECT_FALSE(roroz::IsValidUtf8("caf\xE9 with a Windows-1252 letter after many ascii bytes"));
    EXPECT_FALSE(roroz::IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(roroz::IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

// 200 two-byte characters fold to 400 letters, so a size of 255 can only come from the cut.
TEST(Fold, LongTextIsCutTo255Bytes)
{
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "\xC3\x86";  // each folds to two letters
    EXPECT_EQ(roroz::FoldToAscii(many, true).size(), 255u);
}

}  // namespace
