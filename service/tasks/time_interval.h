#ifndef STEAMGEN_SERVICE_TASKS_TIME_INTERVAL_H
#define STEAMGEN_SERVICE_TASKS_TIME_INTERVAL_H

#include <ctime>

// A broken-down local time with a fixed default, so that a date that was
// never set is recognisable: 1900-01-01 00:00:00 (day of month 1, every
// other field 0).
class CStructTmWrapper {
public:
    CStructTmWrapper();
    // Copies the nine broken-down fields (seconds to daylight-saving flag);
    // the platform's extra fields keep their defaults.
    CStructTmWrapper(const struct tm& t);
    // Copies the whole structure, extra fields included.
    CStructTmWrapper(const CStructTmWrapper& other);
    // Both assignments copy the nine broken-down fields only.
    CStructTmWrapper& operator=(const struct tm& t);
    CStructTmWrapper& operator=(const CStructTmWrapper& other);
    virtual ~CStructTmWrapper() = default;

    // Back to 1900-01-01 00:00:00.
    void clear();

    // Seconds from this time to the start of the local day of t, or 0 when
    // this time is not before that day start. Side effects on purpose:
    // t's seconds, minutes and hours become 0, and both t and this time are
    // normalised by mktime. The process time zone decides the local day.
    long isPrevDate(struct tm& t);

    struct tm m_Tm;
};

#endif
