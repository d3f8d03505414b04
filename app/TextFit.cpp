/*
 * Fits texts to fixed byte widths and replaces non-printable bytes, before the text goes to the
 * terminals' display.
 */
#include "TextFit.h"

std::string FitLeft(std::string_view text, std::size_t width)
{
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string FitCentred(std::string_view text, std::size_t width)
{
    if (text.size() >= width)
        return std::string(text);
    // For example, "abc" in width 8: n = 2, giving 2+3+2 = 7 bytes, and the last blank on the
    // right brings it to 8.
    const std::size_t n = (width - text.size()) / 2;
    std::string out(n, ' ');
    out += text;
    out.append(n, ' ');
    if (out.size() < width)
        out += ' ';
    return out;
}

std::string MakePrintable(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126)
            c = ' ';
    }
    return out;
}
