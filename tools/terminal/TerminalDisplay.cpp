#include "TerminalDisplay.h"

namespace terminal {

// Any count but 4 becomes 2. All four rows are blanked so that Line never shows zeros.
TerminalDisplay::TerminalDisplay(int lines) : lines_(lines == 4 ? 4 : 2)
{
    for (auto& row : cells_)
        row.fill(' ');
}

void TerminalDisplay::Clear(int line)
{
    if (line >= 1 && line <= lines_) {
        cells_[line - 1].fill(' ');
        changed_ = true;
    }
}

void TerminalDisplay::Put(char c)
{
    if (column_ >= kColumns) {
        // A four-line display continues line 1 on line 3 and line 2 on line
        // 4; anything else that runs past the end is dropped.
        if (lines_ == 4 && (line_ == 1 || line_ == 2)) {
            line_ += 2;
            column_ = 0;
        } else {
            line_ = 0;
        }
    }
    if (line_ < 1 || line_ > lines_)
        return;
    cells_[line_ - 1][column_++] = c;
    changed_ = true;
}

void TerminalDisplay::Feed(unsigned char byte)
{
    changed_ = false;
    switch (byte) {
    case 7:
        for (int l = 1; l <= lines_; ++l)
            Clear(l);
        changed_ = true;
        line_ = 1;
        column_ = 0;
        return;
    case 14:
    case 15:
    case 21:
    case 22: {
        const int line = byte == 14 ? 1 : byte == 15 ? 2 : byte == 21 ? 3 : 4;
        Clear(line);
        line_ = line <= lines_ ? line : 0;
        column_ = 0;
        return;
    }
    case 17:
    case 18:
        // Moving the cursor alone leaves changed_ false.
        line_ = byte == 17 ? 1 : 2;
        column_ = 0;
        return;
    default:
        if (byte >= 32)
            Put(static_cast<char>(byte));
        // 16 ends a greeting line; other codes mean nothing.
        return;
    }
}

void TerminalDisplay::Feed(std::string_view bytes)
{
    bool any = false;
    for (char c : bytes) {
        Feed(static_cast<unsigned char>(c));
        any = any || changed_;
    }
    changed_ = any;
}

std::string TerminalDisplay::Line(int line) const
{
    // A line out of range reads as blanks.
    if (line < 1 || line > lines_)
        return std::string(kColumns, ' ');
    return std::string(cells_[line - 1].begin(), cells_[line - 1].end());
}

}  // namespace terminal
