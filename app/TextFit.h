// Fitting texts to the terminals' 20-column display. Texts are byte strings
// (UTF-8); widths count bytes, as the display does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Exactly width bytes: blanks appended, or the text cut.
std::string FitLeft(std::string_view text, std::size_t width);

// Centred in width with blanks (the odd blank on the right); a text of width
// bytes or more comes back unchanged.
std::string FitCentred(std::string_view text, std::size_t width);

// Every byte below 32 or above 126 becomes a blank; the length stays.
std::string MakePrintable(std::string_view text);
