#include "tools/input_provider/archive_number.h"

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Powers of ten that a double holds exactly: 10^22 = 2^22 * 5^22 and
// 5^22 < 2^53. Written as literals, so each is the exact power.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
// Integers up to 2^53 are exact in a double.
constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;
// 19 decimal digits always fit into 64 bits.
constexpr int kMaxMantissaDigits = 19;
// Longer exponents are left to strtod (they are far outside the short path).
constexpr int kMaxExponentDigits = 4;

double StrtodPosix(const char* text)
{
    // Archive numbers always use a decimal point, whatever locale the host runs.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, posix);
}

// The value of a decimal digit; 10 or more for any other character.
unsigned DigitValue(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned {'0'};
}

// A decimal [blanks][sign]digits[.digits][e[sign]digits] whose digits (at
// most 19) form an integer m <= 2^53 and whose value is m * 10^e with
// |e| <= 22. Then m and 10^|e| are both exact doubles, and one IEEE
// multiplication or division rounds their exact product or quotient correctly,
// which is what strtod returns for the text (it rounds correctly, too).
// Returns false for every other text, including a number followed by a
// character that strtod might still read on ("0x1p3", "1e", "1.2.3"): strtod
// decides those.
bool ParseDecimal(const char* p, double& value, const char*& end)
{
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // All digits go into the mantissa; more than 19 (leading zeros counted)
    // may have wrapped it and leave the text to strtod.
    uint64_t mantissa = 0;
    unsigned digit;
    const char* const integerStart = p;
    for (; (digit = DigitValue(*p)) < 10; ++p) {
        mantissa = mantissa * 10 + digit;
    }
    std::ptrdiff_t digits = p - integerStart;
    int exponent = 0;
    if (*p == '.') {
        const char* const fractionStart = ++p;
        for (; (digit = DigitValue(*p)) < 10; ++p) {
            mantissa = mantissa * 10 + digit;
        }
        if (p - fractionStart > kMaxMantissaDigits) {
            return false;
        }
        exponent = -static_cast<int>(p - fractionStart);
        digits += p - fractionStart;
    }
    if (digits == 0 || digits > kMaxMantissaDigits) {
        return false;
    }
    if ((*p | 0x20) == 'e') {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '-' || *q == '+') {
            negativeExponent = *q == '-';
            ++q;
        }
        if (DigitValue(*q) >= 10) {
            return false;
        }
        int written = 0;
        int exponentDigits = 0;
        for (; (digit = DigitValue(*q)) < 10; ++q) {
            if (++exponentDigits > kMaxExponentDigits) {
                return false;
            }
            written = written * 10 + static_cast<int>(digit);
        }
        exponent += negativeExponent ? -written : written;
        p = q;
    }
    // 'e' and 'E', 'x' and 'X' differ only in the bit 0x20.
    if (*p == '.' || (*p | 0x20) == 'e' || (*p | 0x20) == 'x') {
        return false;
    }

    double magnitude = 0.0;
    if (mantissa != 0) {
        if (mantissa > kMaxExactMantissa || exponent > kMaxExactPower || exponent < -kMaxExactPower) {
            return false;
        }
        magnitude = static_cast<double>(mantissa);
        if (exponent >= 0) {
            magnitude *= kExactPowersOfTen[exponent];
        } else {
            magnitude /= kExactPowersOfTen[-exponent];
        }
    }
    value = negative ? -magnitude : magnitude;
    end = p;
    return true;
}

}  // namespace

bool ParsePlainDecimal(const char* text, double& value, const char*& end)
{
    return ParseDecimal(text, value, end);
}

double ParseArchiveNumber(const char* text)
{
    double value = 0.0;
    const char* end = nullptr;
    if (ParseDecimal(text, value, end)) {
        return value;
    }
    return StrtodPosix(text);
}
