#ifndef STEAMGEN_SERVICE_REPORT_REPORT_MANAGER_H
#define STEAMGEN_SERVICE_REPORT_REPORT_MANAGER_H

#include <cstdint>
#include <ctime>
#include <string>

// The service's clock. While running the service never reads the system
// clock: the main loop feeds every record's time stamp in before any module
// runs, so the day change, the second of day and every time text follow the
// recorded plant time, not the wall clock. Times are broken down in the
// process's time zone (localtime), which decides the local day.
//
// One instance exists; the main loop owns it and modules hold a plain pointer.
// Used by the main thread only (localtime is not reentrant).
class CReportManager {
public:
    // Reads the system clock once: current and previous time are its local
    // time, the nanoseconds 0. So the first record of a replay of another day
    // reports a day change at once.
    CReportManager();

    // The current time becomes the previous one; the record's seconds, broken
    // down in local time, become the current time.
    void updateCurrentTime(const struct timespec& timeStamp);

    // True when the calendar date (year, month, day) of the current time
    // differs from that of the previous one: 5 January followed by
    // 5 February is a change of day, and so is a step back to an earlier day
    // (the module base decides what that means for its files).
    bool isTime2ChangeReport() const;

    // hour * 3600 + minute * 60 + second of the current time: 0..86399
    // (86400 only on a leap second).
    int getSecondFromStartDay() const;

    struct tm getCurrentTime() const;
    // The current record's seconds since the epoch, as it carried them.
    time_t getCurrentSeconds() const { return m_seconds; }
    // mktime of the current time: the calendar time of the current second.
    time_t getCurrentTimeT();

    // "2012.03.05_07:04:09" (year.month.day_hour:minute:second).
    std::string getTime4Report() const;
    // Second of day plus the nanoseconds as a fraction, default notation with
    // 9 significant digits: "25449.5", "3600" (no bare decimal point). Its
    // leading integer digits are the second of day.
    std::string getTime4Plot() const;
    // "05.03.2012" (day.month.year).
    std::string getTime4PlotFile() const;

    // getTime4Report and getTime4Plot written into text, whose storage is
    // reused: a caller forming them on every record allocates nothing.
    // Returns text.
    const std::string& getTime4Report(std::string& text) const;
    const std::string& getTime4Plot(std::string& text) const;

private:
    int64_t m_nanoseconds;
    struct tm m_currentTime;
    struct tm m_previousTime;
    time_t m_seconds;
};

// The calendar date of a broken-down time as one ordered number,
// year * 10000 + month * 100 + day (20120305 for 5 March 2012).
long CalendarDay(const struct tm& time);

// Duration text "hh:mm:ss" of a number of seconds; the hours widen as needed
// (360000 gives "100:00:00").
std::string Sec2FormatDate(long seconds);

// The report time text ("2012.03.05_07:04:09") of a broken-down time.
std::string GetTime4Report(const struct tm& time);
// The same of a time stamp, in local time.
std::string ReportTimeOf(const struct timespec& time);
// The calendar date (CalendarDay) of a time stamp, in local time.
long CalendarDayOf(const struct timespec& time);

// a - b in seconds, both taken as local times (mktime).
double DiffTime(const struct tm& a, const struct tm& b);

#endif
