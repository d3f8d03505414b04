// A generated TXT product file for the benchmarks: EAN-13 codes,
// Portuguese descriptions with accents, prices as display text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Builds "789", then n mod 10^9 as nine zero-padded digits, then a check digit from weights 1 and
// 3 alternating from the left; n = 12345 gives 789000012345, sum 73, check 7.
inline std::string Ean13(std::uint64_t n)
{
    char digits[14];
    std::snprintf(digits, sizeof digits, "789%09llu", static_cast<unsigned long long>(n % 1000000000ull));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The outer % 10 turns a sum already ending in 0 into check 0 rather than 10.
    digits[12] = static_cast<char>('0' + (10 - sum % 10) % 10);
    digits[13] = '\0';
    return digits;
}

// Writes count products in the delimited layout; returns their barcodes.
inline std::vector<std::string> GenerateProducts(const std::string& path, std::size_t count)
{
    static const char* kinds[] = {"Arroz", "Feij\xC3\xA3o", "A\xC3\xA7\xC3\xBA" "car", "Caf\xC3\xA9", "Leite",
                                  "P\xC3\xA3o", "Macarr\xC3\xA3o", "\xC3\x93leo", "Sab\xC3\xA3o", "Biscoito"};
    static const char* brands[] = {"Tio Jo\xC3\xA3o", "Camil", "Uni\xC3\xA3o", "Pil\xC3\xA3o", "Itamb\xC3\xA9",
                                   "Pullman", "Renata", "Liza", "Yp\xC3\xAA", "Marilan"};
    static const char* sizes[] = {"1kg", "500g", "5kg", "1L", "200g", "400g", "900ml", "2L"};
    std::vector<std::string> codes;
    codes.reserve(count);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        // 7919 shares no factor with 10^9, so the codes stay distinct for any count below 10^9.
        const std::string code = Ean13(i * 7919 + 12345);
        codes.push_back(code);
        // Fields are separated by semicolons and lines end in CRLF; kind changes every product,
        // brand every 10, size every 100, and i = 5 gets price R$ 6,15.
        line = code + ";" + kinds[i % 10] + " " + brands[(i / 10) % 10] + " " + sizes[(i / 100) % 8] + " lote " +
               std::to_string(i) + ";R$ " + std::to_string(1 + i % 300) + "," + std::to_string(10 + i % 90) +
               ";Oferta da semana   ;Valido ate domingo\r\n";
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    return codes;
}


}  // namespace bench
