// A moment in the computer's local time, as strftime writes it.
#pragma once

#include <ctime>
#include <string>

inline std::string LocalTimeText(std::time_t t, const char* format)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}
