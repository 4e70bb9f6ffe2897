/*
 * Formats doubles: seventeen significant digits so a value reads back exactly, or six for display.
 */
#include "tools/steamgen_review/number_text.h"

#include <cmath>
#include <cstdio>

std::string ExactNumber(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

std::string ShortNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}
