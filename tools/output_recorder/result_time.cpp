#include "tools/output_recorder/result_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, each moved a day inwards
// so that any zone's local date stays within the four-digit years.
constexpr int64_t kFirstSecond = -62135596800LL + 86400;
constexpr int64_t kLastSecond = 253402300799LL - 86400;

std::string DateTimeText(const struct tm& broken)
{
    char text[80];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", broken.tm_year + 1900, broken.tm_mon + 1,
                  broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
    return text;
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
    char day[48];
    std::snprintf(day, sizeof(day), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    time.day = day;
    if (!inCalendar) {
        return time;
    }
    struct tm utc {};
    gmtime_r(&clamped, &utc);
    time.utc = DateTimeText(utc) + "Z";
    const long offset = local.tm_gmtoff;
    char zone[48];
    std::snprintf(zone, sizeof(zone), "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                  std::labs(offset) % 3600 / 60);
    time.local = DateTimeText(local) + zone;
    return time;
}
