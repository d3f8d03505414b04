// The display of a price-check terminal: 20 columns, 2 or 4 lines, driven
// by the bytes the server sends. The reference for what each byte does.
// No I/O.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace terminal {

class TerminalDisplay {
public:
    static constexpr int kColumns = 20;

    // lines: 2 or 4 (anything else counts as 2).
    explicit TerminalDisplay(int lines = 2);

    void Feed(unsigned char byte);
    void Feed(std::string_view bytes);

    int lines() const { return lines_; }
    // Line 1..lines(), always kColumns bytes (blanks where nothing is).
    std::string Line(int line) const;
    // Whether the last byte fed changed what the display shows.
    bool changed() const { return changed_; }

private:
    void Clear(int line);
    void Put(char c);

    int lines_;
    std::array<std::array<char, kColumns>, 4> cells_{};
    int line_ = 1;    // cursor line, 1-based; 0: nowhere (writes are dropped)
    int column_ = 0;  // 0-based
    bool changed_ = false;
};

}  // namespace terminal
