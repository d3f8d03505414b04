// The barcode key and the slot table on their own: what the lookup tests
// rarely reach (colliding keys, growth from a bad estimate) and the rule
// that a padded form and its unpadded barcode agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BarcodeKey.h"
#include "SlotTable.h"

using roroz::BarcodeKey;
using roroz::Layout;
using roroz::SlotTable;

namespace {

Layout MakeLayout(std::size_t width, char pad, bool left)
{
    Layout l;
    l.barcodeWidth = width;
    l.pad = pad;
    l.leftAligned = left;
    return l;
}

TEST(BarcodeKey, FormsAndKeysByLayout)
{
    struct Case {
        Layout layout;
        std::string barcode, form;
        bool gtinKeys;
    };
    const Case cases[] = {
        {MakeLayout(0, ' ', false), "789", "789", false},
        {MakeLayout(6, '0', false), "789", "000789", false},
        {MakeLayout(6, '0', true), "789", "789000", true},
        {MakeLayout(6, ' ', false), "AB", "    AB", true},
        {MakeLayout(3, '0', false), "12345", "12345", false},  // longer than the width: as it is
        {MakeLayout(16, '0', false), "1", "0000000000000001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const BarcodeKey key(c.layout);
        std::string form;
        key.Normalise(c.barcode, form);
        EXPECT_EQ(form, c.form);
        EXPECT_TRUE(key.SameForm(c.barcode, form));
        EXPECT_FALSE(key.SameForm(c.barcode + "1", form));
        EXPECT_EQ(key.NeedsGtinKeys(), c.gtinKeys);
    }
    // A numeric form is keyed by its value: zeros on the left change nothing.
    EXPECT_EQ(BarcodeKey::KeyOf("000789"), BarcodeKey::KeyOf("789"));
    EXPECT_EQ(BarcodeKey::KeyOf("789"), BarcodeKey::GtinKey(789));
    EXPECT_NE(BarcodeKey::KeyOf("789000"), BarcodeKey::KeyOf("789"));
    EXPECT_NE(BarcodeKey::KeyOf("A789"), BarcodeKey::KeyOf("789"));
}

TEST(SlotTable, CollidingKeysFindTheFirstMatchAndKeepTheFirstDuplicate)
{
    // Every entry under one key: only the match callback tells them apart.
    std::vector<std::string> names = {"a", "b", "a", "c", "b"};
    SlotTable table;
    table.Reset(2);
    for (std::size_t i = 0; i < names.size(); ++i)
        table.Insert(42, i, [&](std::size_t at) { return names[at] == names[i]; }, [](std::size_t) { return 42u; });
    EXPECT_EQ(table.size(), 3u);  // the later "a" and "b" were not kept
    for (const auto& [name, offset] : std::vector<std::pair<std::string, std::size_t>>{{"a", 0}, {"b", 1}, {"c", 3}})
        EXPECT_EQ(table.FirstMatch(42, [&](std::size_t at) { return names[at] == name; }), offset) << name;
    EXPECT_FALSE(table.FirstMatch(42, [&](std::size_t at) { return names[at] == "d"; }));
    EXPECT_FALSE(table.FirstMatch(7, [](std::size_t) { return true; }));
}

TEST(SlotTable, GrowsFarPastItsEstimateAndKeepsEveryEntry)
{
    auto keyOf = [](std::size_t offset) { return BarcodeKey::KeyOf(std::to_string(offset * 7)); };
    SlotTable table;
    table.Reset(0);
    constexpr std::size_t kCount = 20000;
    for (std::size_t i = 0; i < kCount; ++i)
        table.Insert(keyOf(i), i, [&](std::size_t at) { return at == i; }, keyOf);
    ASSERT_EQ(table.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(table.FirstMatch(keyOf(i), [&](std::size_t at) { return at == i; }), i);
    table.Clear();
    EXPECT_FALSE(table.FirstMatch(keyOf(1), [](std::size_t) { return true; }));
}

}  // namespace
