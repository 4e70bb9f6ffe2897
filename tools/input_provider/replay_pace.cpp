#include "tools/input_provider/replay_pace.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/input_provider/player_stop.h"

namespace {

constexpr long kNanosecondsPerSecond = 1000L * 1000 * 1000;
// A stop signal that came just before a slice began cannot cut it short;
// it is acted on when the slice ends.
constexpr double kSliceSeconds = 0.2;
// Shorter waits do not bring the console up to date first.
constexpr double kQuietWaitSeconds = 0.02;

double Seconds(const struct timespec& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

struct timespec Plus(struct timespec time, double seconds)
{
    const double whole = std::floor(seconds);
    time.tv_sec += static_cast<time_t>(whole);
    time.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (time.tv_nsec >= kNanosecondsPerSecond) {
        time.tv_nsec -= kNanosecondsPerSecond;
        ++time.tv_sec;
    }
    return time;
}

bool Before(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool ParsePaceFactor(const std::string& text, double& factor)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || !(value >= 0.0)) {
        return false;
    }
    factor = value;
    return true;
}

double PaceOffsetSeconds(double factor, const struct timespec& first, const struct timespec& plant)
{
    // Whole seconds and nanoseconds apart, so that the time stamps' size
    // costs no precision.
    const double apart = static_cast<double>(plant.tv_sec - first.tv_sec) +
                         static_cast<double>(plant.tv_nsec - first.tv_nsec) * 1e-9;
    const double offset = apart / factor;
    if (!(offset > 0.0)) {
        return 0.0;
    }
    return offset < kLongestPaceWaitSeconds ? offset : kLongestPaceWaitSeconds;
}

struct timespec CReplayPace::dueTime(const struct timespec& plant, const struct timespec& now)
{
    if (!m_anchored) {
        m_anchored = true;
        m_firstPlant = plant;
        m_start = now;
        return now;
    }
    return Plus(m_start, PaceOffsetSeconds(m_factor, m_firstPlant, plant));
}

void WaitUntilDue(const struct timespec& due)
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Seconds(due) - Seconds(now) > kQuietWaitSeconds) {
        std::fflush(stdout);
    }
    for (;;) {
        StopIfRequested();
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!Before(now, due)) {
            return;
        }
        struct timespec slice = Plus(now, kSliceSeconds);
        if (Before(due, slice)) {
            slice = due;
        }
        // EINTR (a stop signal) is looked at on the next turn.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slice, nullptr);
    }
}
