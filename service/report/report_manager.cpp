/*
 * Keeps the local broken-down time of the latest record time stamp fed in through
 * updateCurrentTime, together with the time before it. From them it derives the day change, the
 * second of day and the report, plot and file-name texts. The free functions format or compare
 * times that the manager does not hold, using the same local-time breakdown and report format.
 */
#include "service/report/report_manager.h"

#include <cstddef>
#include <cstdio>

namespace {

// Breaks seconds down in local time into a caller-owned struct through localtime_r, so no pointer
// into shared static storage is kept.
struct tm LocalTime(time_t seconds)
{
    struct tm broken {};
    localtime_r(&seconds, &broken);
    return broken;
}

constexpr std::size_t kReportTimeSize = 96;

// The report time text into text; returns its length. The year is counted
// in long: a record's time stamp may be as late as the last year a struct tm
// holds, and that year plus 1900 is no int.
std::size_t FormatReportTime(const struct tm& time, char (&text)[kReportTimeSize])
{
    // Example: tm_year 112, tm_mon 2, tm_mday 5 and 7:04:09 give "2012.03.05_07:04:09" and the
    // length 19.
    const int length = std::snprintf(text, sizeof text, "%04ld.%02d.%02d_%02d:%02d:%02d", time.tm_year + 1900L,
                                     time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return static_cast<std::size_t>(length);
}

}  // namespace

CReportManager::CReportManager() : m_nanoseconds(0), m_seconds(time(nullptr))
{
    m_currentTime = LocalTime(m_seconds);
    m_previousTime = m_currentTime;
}

void CReportManager::updateCurrentTime(const struct timespec& timeStamp)
{
    // The previous time is saved before it is overwritten, so isTime2ChangeReport compares two
    // consecutive records.
    m_previousTime = m_currentTime;
    m_currentTime = LocalTime(timeStamp.tv_sec);
    m_nanoseconds = timeStamp.tv_nsec;
    m_seconds = timeStamp.tv_sec;
}

bool CReportManager::isTime2ChangeReport() const
{
    return CalendarDay(m_currentTime) != CalendarDay(m_previousTime);
}

int CReportManager::getSecondFromStartDay() const
{
    // Example: 07:04:09 gives 7 * 3600 + 4 * 60 + 9 = 25449.
    return m_currentTime.tm_hour * 3600 + m_currentTime.tm_min * 60 + m_currentTime.tm_sec;
}

struct tm CReportManager::getCurrentTime() const
{
    return m_currentTime;
}

time_t CReportManager::getCurrentTimeT()
{
    // mktime may normalize its argument in place, so this member is not const.
    return mktime(&m_currentTime);
}

std::string CReportManager::getTime4Report() const
{
    return GetTime4Report(m_currentTime);
}

std::string CReportManager::getTime4Plot() const
{
    std::string text;
    return getTime4Plot(text);
}

const std::string& CReportManager::getTime4Report(std::string& text) const
{
    char buffer[kReportTimeSize];
    text.assign(buffer, FormatReportTime(m_currentTime, buffer));
    return text;
}

const std::string& CReportManager::getTime4Plot(std::string& text) const
{
    // What a default-formatted stream with precision 9 writes ("%.9g").
    char buffer[64];
    // Example: second of day 25449 and 500000000 nanoseconds give 25449.5, written "25449.5".
    const int length = std::snprintf(buffer, sizeof buffer, "%.9g",
                                     getSecondFromStartDay() + static_cast<double>(m_nanoseconds) / 1000000000.0);
    text.assign(buffer, static_cast<std::size_t>(length));
    return text;
}

std::string CReportManager::getTime4PlotFile() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04ld", m_currentTime.tm_mday, m_currentTime.tm_mon + 1,
                  m_currentTime.tm_year + 1900L);
    return text;
}

long CalendarDay(const struct tm& time)
{
    // Example: 5 March 2012 has tm_year 112 and tm_mon 2, giving 2012 * 10000 + 3 * 100 + 5 =
    // 20120305.
    return (time.tm_year + 1900L) * 10000L + (time.tm_mon + 1L) * 100L + time.tm_mday;
}

std::string Sec2FormatDate(long seconds)
{
    char text[64];
    // Example: 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds: "01:02:05".
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
}

std::string GetTime4Report(const struct tm& time)
{
    char text[kReportTimeSize];
    FormatReportTime(time, text);
    return text;
}

std::string ReportTimeOf(const struct timespec& time)
{
    return GetTime4Report(LocalTime(time.tv_sec));
}

long CalendarDayOf(const struct timespec& time)
{
    return CalendarDay(LocalTime(time.tv_sec));
}

double DiffTime(const struct tm& a, const struct tm& b)
{
    // Copies are taken because mktime may normalize the struct it is given, and a and b are const.
    struct tm first = a;
    struct tm second = b;
    return difftime(mktime(&first), mktime(&second));
}
