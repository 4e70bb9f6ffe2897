#include "tools/output_recorder/result_time.h"

#include <cstdlib>
#include <ctime>

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, each moved a day inwards
// so that any zone's local date stays within the four-digit years.
constexpr int64_t kFirstSecond = -62135596800LL + 86400;
constexpr int64_t kLastSecond = 253402300799LL - 86400;

// Fixed-width digits, written directly: snprintf's format parsing was most
// of a result line's time columns.
char* Digits(char* at, long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// "YYYY-MM-DD" (years 1..9999, as the calendar bounds keep them).
char* DateText(char* at, const struct tm& broken)
{
    at = Digits(at, broken.tm_year + 1900L, 4);
    *at++ = '-';
    at = Digits(at, broken.tm_mon + 1, 2);
    *at++ = '-';
    return Digits(at, broken.tm_mday, 2);
}

// "YYYY-MM-DDTHH:MM:SS"
char* DateTimeText(char* at, const struct tm& broken)
{
    at = DateText(at, broken);
    *at++ = 'T';
    at = Digits(at, broken.tm_hour, 2);
    *at++ = ':';
    at = Digits(at, broken.tm_min, 2);
    *at++ = ':';
    return Digits(at, broken.tm_sec, 2);
}

}  // namespace

CResultTime ResultTimeOf(int64_t seconds)
{
    CResultTime time;
    const bool inCalendar = seconds >= kFirstSecond && seconds <= kLastSecond;
    const time_t clamped = static_cast<time_t>(seconds < kFirstSecond ? kFirstSecond
                                               : seconds > kLastSecond ? kLastSecond
                                                                       : seconds);
    struct tm local {};
    localtime_r(&clamped, &local);
    char text[32];
    time.day.assign(text, DateText(text, local));
    if (!inCalendar) {
        return time;
    }
    struct tm utc {};
    gmtime_r(&clamped, &utc);
    char* at = DateTimeText(text, utc);
    *at++ = 'Z';
    time.utc.assign(text, at);
    const long offset = std::labs(local.tm_gmtoff);
    at = DateTimeText(text, local);
    *at++ = local.tm_gmtoff < 0 ? '-' : '+';
    at = Digits(at, offset / 3600, 2);
    *at++ = ':';
    at = Digits(at, offset % 3600 / 60, 2);
    time.local.assign(text, at);
    return time;
}
