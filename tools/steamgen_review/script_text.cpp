/*
 * Writes file values as script literals for the pages' data scripts: strings escaped, numbers
 * exact or null, and a panel's range, limits, title and off-scale edge labels as one object
 * literal.
 */
#include "tools/steamgen_review/script_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/steamgen_review/day_plots.h"
#include "tools/steamgen_review/number_text.h"

std::string ScriptString(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string ScriptNumber(double value)
{
    return std::isfinite(value) ? ExactNumber(value) : "null";
}

std::string ScriptValue(const PlotValue& value)
{
    if (!std::isfinite(value.value)) {
        return "null";
    }
    // Digits, sign, point and exponent only, and all of it a number: then
    // it is the same value in the script.
    bool plain = !value.text.empty() && value.text.size() < 32;
    // The loop admits only these characters, and strtod must then consume all of them: "280.5" is
    // kept as written, while "1e", "-" or "." stop strtod short and fall back to ExactNumber.
    for (char c : value.text) {
        plain = plain && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E');
    }
    char* end = nullptr;
    plain = plain && (std::strtod(value.text.c_str(), &end), *end == '\0') && value.text[0] != 'e' &&
            value.text[0] != 'E';
    return plain ? value.text : ExactNumber(value.value);
}

std::string PanelScript(double dataMin, double dataMax, const Limits& limits, ReportQuantity quantity)
{
    const PlotRange range = ChoosePlotRange(dataMin, dataMax, limits);
    std::string text = "{\"range\":[" + ScriptNumber(range.from) + "," + ScriptNumber(range.to) + "],\"limits\":[" +
                       ScriptNumber(limits.lower) + "," + ScriptNumber(limits.upper) +
                       "],\"title\":" + ScriptString(LimitTitle(limits, quantity)) + ",\"edges\":[";
    bool first = true;
    for (const EdgeLabel& edge : OffScaleLimits(limits, range, dataMin, dataMax, quantity)) {
        text += (first ? "[" : ",[") + ScriptString(edge.text) + "," + ScriptNumber(edge.graphY) + "]";
        first = false;
    }
    return text + "]}";
}
