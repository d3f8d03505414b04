// The shop's scale labels: EAN-13 codes that a scale prints with an item
// code and a price or a weight inside, at positions the shop's scales set.
// No widgets, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ScaleLayout {
    std::string prefix = "2";  // the digits such a code starts with
    int codeStart = 2;         // positions 1-13 of the 13-digit code
    int codeLength = 4;
    int valueStart = 8;
    int valueLength = 5;
    bool weight = false;  // the value is grams; otherwise a price in cents
};

struct ScaleLabel {
    std::string itemCode;  // the digits as printed
    long long value = 0;   // cents or grams
    bool checkDigitOk = false;
};

// The label in a scanned code; nullopt when the code is no scale label
// under the layout (not 13 digits, another prefix, a layout that does not
// fit the code).
std::optional<ScaleLabel> ParseScaleLabel(std::string_view code, const ScaleLayout& layout);

// Whether the 13th digit is the EAN-13 check digit of the first 12.
bool Ean13CheckDigitOk(std::string_view digits);

// A product file's price text ("R$ 19,98", "19,98", "1.234,56", "19.98")
// in cents; nullopt when it is no price.
std::optional<long long> PriceCents(std::string_view text);

// "R$ 12,34" (thousands with dots).
std::string PriceText(long long cents);
// "0,532 kg R$ 10,63": the weight and its total at the price per kg, the
// total rounded half up to the cent.
std::string WeightText(long long grams, long long centsPerKg);
