// A creep toward a limit is named from the days up to the naming day only,
// and well before the limit is reached; noise, a few odd days (an outage)
// and a drift too slow to matter within two months are not named.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tools/steamgen_review/drift_finder.h"

namespace {

// The day's extreme of SG 3 row 0 on day d (NaN: no result that day), for
// the quantity under test; every other series is flat at 0.5 / 0.
using Series = std::function<double(int day)>;

std::vector<DayTrend> MakeDays(int count, ReportQuantity quantity, bool towardLower, const Series& series)
{
    std::vector<DayTrend> days;
    for (int d = 0; d < count; ++d) {
        DayTrend day;
        day.date = DateOfDayNumber(DayNumber("2024-03-01") + d);
        for (int q = 0; q < kMonitoredCount; ++q) {
            day.limits[q] = DefaultLimits(static_cast<ReportQuantity>(q));
        }
        for (auto& sg : day.values) {
            for (auto& row : sg) {
                for (QuantityDay& values : row) {
                    values = QuantityDay{true, 0.5, 100.0, 0.0, 200.0, 0};
                }
            }
        }
        QuantityDay& watched = day.values[2][0][static_cast<int>(quantity)];
        const double value = series(d);
        if (std::isnan(value)) {
            watched.hasValue = false;
        } else if (towardLower) {
            watched.min = value;
        } else {
            watched.max = value;
        }
        const Limits limits = DefaultLimits(quantity);
        watched.episodes = towardLower ? value < limits.lower : value > limits.upper;
        days.push_back(day);
    }
    return days;
}

double Jitter(int day)
{
    // Deterministic, within +-0.1.
    return 0.1 * std::sin(12.9898 * day + 78.233 * day * day);
}

struct DriftCase {
    const char* name;
    ReportQuantity quantity;
    bool towardLower;
    Series series;
    int days;
    const char* named;       // expected naming day, or nullptr for no creep
    const char* firstAlarm;  // expected first alarm day ("" for none)
};

void PrintTo(const DriftCase& c, std::ostream* os)
{
    *os << c.name;
}

class DriftCases : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DriftCases, NamedOnlyWhenItHeadsForTheLimit)
{
    const DriftCase& c = GetParam();
    const std::vector<Drift> drifts = FindDrifts(MakeDays(c.days, c.quantity, c.towardLower, c.series));
    if (c.named == nullptr) {
        EXPECT_TRUE(drifts.empty()) << drifts.size() << " named, the first on " << drifts.front().named;
        return;
    }
    ASSERT_EQ(drifts.size(), 1u);
    const Drift& drift = drifts[0];
    EXPECT_EQ(drift.sg, 3);
    EXPECT_EQ(drift.row, 0);
    EXPECT_EQ(drift.quantity, c.quantity);
    EXPECT_EQ(drift.limit, c.towardLower ? DefaultLimits(c.quantity).lower : DefaultLimits(c.quantity).upper);
    EXPECT_EQ(drift.named, c.named);
    EXPECT_EQ(drift.firstAlarm, c.firstAlarm);
    EXPECT_LT(drift.namedRate, 0.0);
    if (!drift.firstAlarm.empty()) {
        EXPECT_LT(drift.named, drift.firstAlarm);
        EXPECT_LE(std::labs(DayNumber(drift.projected) - DayNumber(drift.firstAlarm)), 2)
            << "projected " << drift.projected << ", the alarm came " << drift.firstAlarm;
    }
}

const DriftCase kDriftCases[] = {
    // 1 mm growing by 0.35 mm a day with jitter: past +10 mm on day 26
    // (03-27); named as soon as a week of days shows it.
    {"LateralCreep", ReportQuantity::Lateral, false, [](int d) { return 1.05 + 0.35 * d + Jitter(d); }, 35,
     "2024-03-07", "2024-03-27"},
    // The same with a result on only two days of three.
    {"CreepWithDaysWithoutResult", ReportQuantity::Lateral, false,
     [](int d) { return d % 3 == 1 ? NAN : 1.05 + 0.35 * d + Jitter(d); }, 35, "2024-03-10", "2024-03-27"},
    // Squeezing sinking toward -3 mm by 0.1 mm a day.
    {"SqueezingTowardTheLowerLimit", ReportQuantity::Squeezing, true, [](int d) { return -0.2 - 0.1 * d; }, 20,
     "2024-03-07", ""},
    {"NoiseOnly", ReportQuantity::Lateral, false, [](int d) { return 1.0 + Jitter(d); }, 60, nullptr, ""},
    // An outage: three days 2 mm higher, then back.
    {"OutageDays", ReportQuantity::Lateral, false,
     [](int d) { return (d >= 20 && d < 23 ? 3.0 : 1.0) + Jitter(d); }, 40, nullptr, ""},
    // 0.02 mm a day: the limit is a year away.
    {"TooSlowToMatter", ReportQuantity::Lateral, false, [](int d) { return 1.0 + 0.02 * d; }, 60, nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Series, DriftCases, ::testing::ValuesIn(kDriftCases),
                         [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

}  // namespace
