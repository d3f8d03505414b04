// Scale labels as a table of real layouts (price or weight in positions
// 8-12, item codes of 4, 5 and 6 digits), and the texts of their answers.
#include <gtest/gtest.h>

#include "ScaleLabel.h"

namespace {

// Positions are 1-based: on "2012300012346" a 4-digit code from position 2 is "0123", and 5 digits
// from position 8 are "01234", read as 1234.
ScaleLayout Layout(int codeLength, bool weight)
{
    ScaleLayout l;
    l.codeStart = 2;
    l.codeLength = codeLength;
    l.valueStart = 8;
    l.valueLength = 5;
    l.weight = weight;
    return l;
}

TEST(ScaleLabel, ItemCodeAndValueByLayout)
{
    // label says whether a label is recognised at all; checkOk is only compared when it is.
    struct Case {
        const char* code;
        ScaleLayout layout;
        bool label;
        std::string itemCode;
        long long value;
        bool checkOk;
    };
    // Check digit of the first code: weights 1,3,1,3,... over 201230001234 give 34, and (10 - 4) %
    // 10 = 6, the last digit; ending in 7 instead still parses but with checkDigitOk false.
    const Case cases[] = {
        {"2012300012346", Layout(4, false), true, "0123", 1234, true},
        {"2012340005322", Layout(5, true), true, "01234", 532, true},
        {"2123456025996", Layout(6, false), true, "123456", 2599, true},
        {"2012300012347", Layout(4, false), true, "0123", 1234, false},  // check digit wrong
        {"7891000100103", Layout(4, false), false, "", 0, false},        // another prefix: a product code
        {"201230001234", Layout(4, false), false, "", 0, false},         // 12 digits
        {"20123000123A6", Layout(4, false), false, "", 0, false},
        {"2012300012346", Layout(12, false), false, "", 0, false},       // code over the check digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<ScaleLabel> label = ParseScaleLabel(c.code, c.layout);
        // ASSERT rather than EXPECT, so a missing label never reaches the dereferences below.
        ASSERT_EQ(label.has_value(), c.label);
        if (!label)
            continue;
        EXPECT_EQ(label->itemCode, c.itemCode);
        EXPECT_EQ(label->value, c.value);
        EXPECT_EQ(label->checkDigitOk, c.checkOk);
    }
    // The same layout with prefix "21" rejects a code starting "20" and accepts one starting "21".
    ScaleLayout twoDigitPrefix = Layout(4, false);
    twoDigitPrefix.prefix = "21";
    EXPECT_FALSE(ParseScaleLabel("2012300012346", twoDigitPrefix));
    EXPECT_TRUE(ParseScaleLabel("2123456025996", twoDigitPrefix));
}

TEST(ScaleLabel, PricesAndWeights)
{
    struct PriceCase {
        const char* text;
        std::optional<long long> cents;
    };
    // A dot before exactly three digits is a thousands separator ("1.234" gives 123400), otherwise
    // a decimal point ("19.98", "19.9"); "0,995" is 99.5 cents, rounded half up to 100; empty or
    // non-numeric text gives no value.
    const PriceCase prices[] = {
        {"R$ 19,98", 1998}, {"19,98", 1998}, {"R$ 1.234,56", 123456}, {"19.98", 1998}, {"19.9", 1990},
        {"7", 700},         {"R$ 0,995", 100}, {"1.234", 123400},    {"", std::nullopt}, {"R$ abc", std::nullopt},
    };
    for (const PriceCase& c : prices)
        EXPECT_EQ(PriceCents(c.text), c.cents) << c.text;

    EXPECT_EQ(PriceText(1234), "R$ 12,34");
    // Thousands are grouped with dots and cents follow a comma, with at least one integer digit
    // ("R$ 0,05").
    EXPECT_EQ(PriceText(123456789), "R$ 1.234.567,89");
    EXPECT_EQ(PriceText(5), "R$ 0,05");
    // 0.532 kg at R$ 19,98 a kg is R$ 10.62936: R$ 10,63.
    EXPECT_EQ(WeightText(532, 1998), "0,532 kg R$ 10,63");
    // 1500 g at 1000 cents a kilogram is 1.5 x 1000 = 1500 cents, R$ 15,00.
    EXPECT_EQ(WeightText(1500, 1000), "1,500 kg R$ 15,00");
    EXPECT_EQ(WeightText(5, 999), "0,005 kg R$ 0,05");  // 4.995 cents, half up
}

}  // namespace
