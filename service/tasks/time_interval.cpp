/*
 * Wraps struct tm with a recognisable default date. Construction from a struct tm and both
 * assignments copy only the nine standard fields, while copy construction takes the whole struct.
 * isPrevDate compares this time with the day start of another through mktime.
 */
#include "service/tasks/time_interval.h"

namespace {

// Field by field, so platform-specific members of the target are left as they were.
void CopyBrokenDownFields(struct tm& to, const struct tm& from) {
    to.tm_sec = from.tm_sec;
    to.tm_min = from.tm_min;
    to.tm_hour = from.tm_hour;
    to.tm_mday = from.tm_mday;
    to.tm_mon = from.tm_mon;
    to.tm_year = from.tm_year;
    to.tm_wday = from.tm_wday;
    to.tm_yday = from.tm_yday;
    to.tm_isdst = from.tm_isdst;
}

}  // namespace

CStructTmWrapper::CStructTmWrapper() { clear(); }

CStructTmWrapper::CStructTmWrapper(const struct tm& t) {
    clear();
    CopyBrokenDownFields(m_Tm, t);
}

CStructTmWrapper::CStructTmWrapper(const CStructTmWrapper& other) : m_Tm(other.m_Tm) {}

CStructTmWrapper& CStructTmWrapper::operator=(const struct tm& t) {
    CopyBrokenDownFields(m_Tm, t);
    return *this;
}

CStructTmWrapper& CStructTmWrapper::operator=(const CStructTmWrapper& other) {
    CopyBrokenDownFields(m_Tm, other.m_Tm);
    return *this;
}

void CStructTmWrapper::clear() {
    // Zeroing covers every member; day 1 is set because mktime would read day 0 as the last day of
    // the previous month.
    m_Tm = tm{};
    m_Tm.tm_mday = 1;
}

long CStructTmWrapper::isPrevDate(struct tm& t) {
    t.tm_sec = 0;
    t.tm_min = 0;
    t.tm_hour = 0;
    // Example: this time 23:00 on the 14th and t 10:30 on the 15th give the 15th at 00:00, which
    // is 3600 s later.
    const time_t dayStart = mktime(&t);
    const time_t self = mktime(&m_Tm);
    const long seconds = static_cast<long>(difftime(dayStart, self));
    return seconds < 0 ? 0 : seconds;
}
