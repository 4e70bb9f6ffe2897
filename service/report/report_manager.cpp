#include "service/report/report_manager.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace {

struct tm LocalTime(time_t seconds)
{
    struct tm broken {};
    localtime_r(&seconds, &broken);
    return broken;
}

}  // namespace

CReportManager::CReportManager() : m_nanoseconds(0)
{
    m_currentTime = LocalTime(time(nullptr));
    m_previousTime = m_currentTime;
}

void CReportManager::updateCurrentTime(const struct timespec& timeStamp)
{
    m_previousTime = m_currentTime;
    m_currentTime = LocalTime(timeStamp.tv_sec);
    m_nanoseconds = timeStamp.tv_nsec;
}

bool CReportManager::isTime2ChangeReport() const
{
    return CalendarDay(m_currentTime) != CalendarDay(m_previousTime);
}

int CReportManager::getSecondFromStartDay() const
{
    return m_currentTime.tm_hour * 3600 + m_currentTime.tm_min * 60 + m_currentTime.tm_sec;
}

struct tm CReportManager::getCurrentTime() const
{
    return m_currentTime;
}

time_t CReportManager::getCurrentTimeT()
{
    return mktime(&m_currentTime);
}

std::string CReportManager::getTime4Report() const
{
    return GetTime4Report(m_currentTime);
}

std::string CReportManager::getTime4Plot() const
{
    std::ostringstream text;
    text << std::setprecision(9)
         << getSecondFromStartDay() + static_cast<double>(m_nanoseconds) / 1000000000.0;
    return text.str();
}

std::string CReportManager::getTime4PlotFile() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", m_currentTime.tm_mday, m_currentTime.tm_mon + 1,
                  m_currentTime.tm_year + 1900);
    return text;
}

long CalendarDay(const struct tm& time)
{
    return (time.tm_year + 1900L) * 10000L + (time.tm_mon + 1L) * 100L + time.tm_mday;
}

std::string Sec2FormatDate(long seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
}

std::string GetTime4Report(const struct tm& time)
{
    char text[96];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d_%02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

double DiffTime(const struct tm& a, const struct tm& b)
{
    struct tm first = a;
    struct tm second = b;
    return difftime(mktime(&first), mktime(&second));
}
