/*
 * These tests check the helpers that shape exported fields. BrazilianPrice turns exact decimal
 * text into an "R$" display with a decimal comma and thousands dots, rounded to two places, or
 * nullopt for text that is not a number. CleanField turns separators, line ends and control bytes
 * into blanks so a field cannot split a line. ExportedStatus writes the count line shown after an
 * export.
 */
#include <gtest/gtest.h>

#include "Values.h"

namespace {

struct PriceCase {
    const char* in;
    std::optional<std::string> out;
};

class Price : public ::testing::TestWithParam<PriceCase> {};

TEST_P(Price, ExactDecimalTextBecomesBrazilianDisplay)
{
    EXPECT_EQ(sqa::BrazilianPrice(GetParam().in), GetParam().out) << GetParam().in;
}

// The cases trace the rounding: "12.345" gives 12,35 and "0.005" gives 0,01, while "12.344999"
// stays 12,34. "999.995" carries into a new thousands group, and "-0.001" rounds to zero and drops
// its sign. "2.675" gives 2,68 because the text is read as exact decimal. Exponents are accepted,
// and 21 integer digits still format in full.
INSTANTIATE_TEST_SUITE_P(
    Texts, Price,
    ::testing::Values(PriceCase{"12.90", "R$ 12,90"}, PriceCase{"12.9", "R$ 12,90"}, PriceCase{"791.90", "R$ 791,90"},
                      PriceCase{"1234.5", "R$ 1.234,50"}, PriceCase{"0", "R$ 0,00"}, PriceCase{"0.00", "R$ 0,00"},
                      PriceCase{"7", "R$ 7,00"}, PriceCase{"1234567.891", "R$ 1.234.567,89"},
                      PriceCase{"12.345", "R$ 12,35"}, PriceCase{"12.344999", "R$ 12,34"},
                      PriceCase{"0.005", "R$ 0,01"}, PriceCase{"0.004", "R$ 0,00"}, PriceCase{"999.995", "R$ 1.000,00"},
                      PriceCase{"-5.5", "R$ -5,50"}, PriceCase{"-0.001", "R$ 0,00"}, PriceCase{".5", "R$ 0,50"},
                      PriceCase{"1.5e3", "R$ 1.500,00"}, PriceCase{"1e-2", "R$ 0,01"}, PriceCase{"2.675", "R$ 2,68"},
                      PriceCase{"100000000000000000000.10", "R$ 100.000.000.000.000.000.000,10"},
                      PriceCase{"NaN", std::nullopt}, PriceCase{"Infinity", std::nullopt}, PriceCase{"", std::nullopt},
                      PriceCase{"12,90", std::nullopt}, PriceCase{"1.2.3", std::nullopt}, PriceCase{"1e", std::nullopt}));

// A separator becomes as many blanks as it has bytes, while a lone '|' that is not the whole
// separator "||" stays. CR, LF, tab and NUL each become one blank, as "\r\n" gives two.
TEST(CleanField, SeparatorsLineEndsAndControlsBecomeBlanks)
{
    EXPECT_EQ(sqa::CleanField("Caf\xC3\xA9; Pil\xC3\xA3o\r\n500g\t!", ";"), "Caf\xC3\xA9  Pil\xC3\xA3o  500g !");
    EXPECT_EQ(sqa::CleanField("a||b|c", "||"), "a  b|c");
    EXPECT_EQ(sqa::CleanField(std::string("a\0b", 3), ";"), "a b");
}

// Every separator ends, and no separator is left inside a field; one made
// of blanks only becomes a single blank.
TEST(CleanField, AnySeparatorEndsAndLeavesNoSeparator)
{
    // When blanks would recreate the separator, the output differs: "  " turns "a  b   c" into "a
    // b c". With ";;", the input ";;;;;" gives "    ;", since the leftover single ';' is no
    // separator.
    struct Case {
        const char* separator;
        const char* value;
        const char* clean;
    };
    for (const Case& c : {Case{"  ", "a  b   c", "a b c"}, Case{"   ", "a      b", "a  b"},
                          Case{" ;", " ; ;;x", "     x"}, Case{";;", ";;;;;", "    ;"},
                          Case{"ab", "aabbab", "a  b  "}, Case{"\t\t", "x\t\ty", "x  y"}}) {
        const std::string out = sqa::CleanField(c.value, c.separator);
        EXPECT_EQ(out, c.clean) << "separator \"" << c.separator << "\"";
        // The second check proves that no separator survives anywhere in the cleaned field.
        EXPECT_EQ(out.find(c.separator), std::string::npos) << c.separator;
    }
}

// One product takes the singular. With repeats, the line gives their count and then the codes
// passed in, followed by "..." because 7 repeats exceed the five codes listed.
TEST(Status, CountsProducts)
{
    EXPECT_EQ(sqa::ExportedStatus(1), "1 produto exportado");
    EXPECT_EQ(sqa::ExportedStatus(1000000), "1000000 produtos exportados");
    EXPECT_EQ(sqa::ExportedStatus(9, 7, {"1", "2", "3", "4", "5"}),
              "9 produtos exportados; 7 codigos repetidos (vale a primeira linha): 1, 2, 3, 4, 5, ...");
}

}  // namespace
