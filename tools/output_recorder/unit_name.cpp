/*
 * Checks a unit name against the charset of unit_name.h: a length cap, a letter or digit first,
 * then only letters, digits, '.', '_' and '-'.
 */
#include "tools/output_recorder/unit_name.h"

namespace {

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsValidUnitName(const std::string& name)
{
    if (name.empty() || name.size() > kLongestUnitName || !IsAsciiLetterOrDigit(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!IsAsciiLetterOrDigit(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}
