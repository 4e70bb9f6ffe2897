#include "tools/input_provider/archive_number.h"

#include <locale.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// What the reader always did: strtod in the POSIX locale.
double Strtod(const char* text, const char** end = nullptr)
{
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* stop = nullptr;
    const double value = strtod_l(text, &stop, posix);
    if (end != nullptr) {
        *end = stop;
    }
    return value;
}

uint64_t Bits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Texts around every edge of the short path: zeros and signs, 2^53 and one
// above, 10^22 and 10^23, more than 19 digits, the extremes of the double
// range, texts strtod reads on past a plain decimal (hexadecimal, a lone
// exponent mark, a second point), special values, trailing text as archive
// lines carry it.
TEST(ArchiveNumber, EdgeTextsGiveTheBitsOfStrtod)
{
    const char* const texts[] = {
        "0", "-0", "+0", "0.0", "-0.0", "-0e5", "0e-400", ".5", "5.", ".", "-", "+", "", " ", "-.5", "+.5e1",
        "  12.5", "\t7", " \t-3.25", "\n4", "\v4", "1e22", "1e23", "1e-22", "1e-23", "9007199254740992",
        "9007199254740993", "9007199254740991.5", "4503599627370497.5", "123456789012345678",
        "1234567890123456789", "12345678901234567890", "0000000000000000001", "00000000000000000001",
        "0.0000000000000000001", "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2.4e-324",
        "2.2250738585072011e-308", "1e400", "-1e400", "1e-400", "0.30000000000000004", "0.1", "0.2", "0.3",
        "280.1234", "-1.5e2", "1.5E-3", "1e+5", "1e05", "1e0005", "1e99999", "12e-30", "nan", "-nan", "NaN",
        "nan(123)", "inf", "-Infinity", "INF", "0x1p3", "0X10", "0x", "-0x1.8p1", "1e", "1e+", "1E-x", "1.2.3",
        "12.5;more", "12.5\r", "12.5 trailing", "7;", "none", "n", "1,5", "2x", "3p4", "1e5.5", "1e5e5",
        "999999999999999999999999999999", "0.000000000000000000000000000001", "5e-324", "8.98846567431158e307",
    };
    for (const char* text : texts) {
        EXPECT_EQ(Bits(Strtod(text)), Bits(ParseArchiveNumber(text))) << '"' << text << '"';
        double value = 0.0;
        const char* end = nullptr;
        if (ParsePlainDecimal(text, value, end)) {
            const char* strtodEnd = nullptr;
            EXPECT_EQ(Bits(Strtod(text, &strtodEnd)), Bits(value)) << '"' << text << '"';
            EXPECT_EQ(strtodEnd, end) << '"' << text << '"';
        }
    }
}

std::string Digits(std::mt19937_64& random, int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

// A decimal of random shape: blanks, sign, leading zeros, up to 20 digits on
// either side of the point, an exponent of up to five digits, a trailing
// character as lines carry them or one strtod might read on.
std::string RandomDecimal(std::mt19937_64& random)
{
    static const char* const kSigns[] = {"", "", "", "-", "+"};
    static const char* const kBlanks[] = {"", "", "", "", " ", "\t", "  "};
    static const char* const kTails[] = {"", "", "", "", ";", "\r", " ", ";x", "e", "E+", ".", "x", "a", "5"};
    std::string text = kBlanks[random() % 7];
    text += kSigns[random() % 5];
    if (random() % 4 == 0) {
        text += std::string(random() % 4, '0');
    }
    // Plant-like lengths most of the time, any length up to 20 otherwise.
    const bool plantLike = random() % 2 == 0;
    const int integerDigits = static_cast<int>(plantLike ? random() % 4 : random() % 21);
    const int fractionDigits = static_cast<int>(plantLike ? random() % 5 : random() % 21);
    text += Digits(random, integerDigits);
    if (random() % 5 != 0) {
        text += '.';
        text += Digits(random, fractionDigits);
    }
    if (random() % 4 == 0) {
        text += random() % 2 == 0 ? 'e' : 'E';
        text += kSigns[random() % 5];
        text += Digits(random, static_cast<int>(1 + random() % (random() % 8 == 0 ? 5 : 2)));
    }
    text += kTails[random() % 14];
    return text;
}

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int kRandomDecimals = 3000000;
#else
constexpr int kRandomDecimals = 100000;  // Debug and sanitizer builds are about ten times slower
#endif

TEST(ArchiveNumber, RandomDecimalsGiveTheBitsOfStrtod)
{
    std::mt19937_64 random(20240314);
    int shortPath = 0;
    for (int i = 0; i < kRandomDecimals; ++i) {
        const std::string text = RandomDecimal(random);
        const char* strtodEnd = nullptr;
        const uint64_t expected = Bits(Strtod(text.c_str(), &strtodEnd));
        ASSERT_EQ(expected, Bits(ParseArchiveNumber(text.c_str()))) << '"' << text << '"';
        double value = 0.0;
        const char* end = nullptr;
        if (ParsePlainDecimal(text.c_str(), value, end)) {
            ++shortPath;
            ASSERT_EQ(expected, Bits(value)) << '"' << text << '"';
            ASSERT_EQ(strtodEnd, end) << '"' << text << '"';
        }
    }
    // The comparison proves something about the short path only if the texts
    // reach it often, and about the way to strtod only if they often do not.
    EXPECT_GT(shortPath, kRandomDecimals / 4);
    EXPECT_LT(shortPath, kRandomDecimals * 3 / 4);
}

}  // namespace
