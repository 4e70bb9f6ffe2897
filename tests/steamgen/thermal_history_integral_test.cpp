/*
 * Tests the Duhamel-integral correction of a hot-leg temperature history on steam generator 1,
 * together with the breakpoints and polyline it is built from. It checks hand-derived values
 * first, then compares against the reference implementation on random histories. A parameterised
 * test drives CThermalHistoryIntegral::evaluate over long streams of pushed samples and requires
 * every result to match the reference DuhamelIntegral on a plain deque, bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <vector>

#include "service/steamgen/steamgen_computation.h"
#include "steamgen/reference_computation.h"

namespace {

// A full history (newest first) whose sample of key j (1 = oldest) is f(j).
std::deque<double> HistoryByKey(const std::function<double(unsigned)>& f)
{
    // Key j is stored at index kTempHistoryLength - j, which puts the newest sample at the front.
    // The tests treat key 3000 as the newest: key 3000 goes to index 0 and key 1 to the last
    // index.
    std::deque<double> history(kTempHistoryLength);
    for (unsigned key = 1; key <= kTempHistoryLength; ++key) {
        history[kTempHistoryLength - key] = f(key);
    }
    return history;
}

// std::map iterates in key order, so the keys come out ascending.
std::vector<unsigned> Keys(const std::map<unsigned, double>& map)
{
    std::vector<unsigned> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}
}  // namespace

class ThermalHistory : public testing::Test {
protected:
    // Loads the history and reference temperature into steam generator 1 and returns its
    // correction. The index passed to computeDuhamelIntegral must match the one used by
    // steamgen().
    double Correction(const std::deque<double>& history, double t0 = 280.0)
    {
        steamgen().m_HotTempHistory.assign(history.begin(), history.end());
        steamgen().m_HotTempInitial = t0;
        return computation.computeDuhamelIntegral(1, true);
    }
    // The breakpoints and the polyline of the last correction.
    std::map<unsigned, double> Breakpoints()
    {
        return steamgen().m_HotTempIntegral.breakpoints(steamgen().m_HotTempHistory);
    }
    std::map<unsigned, double> Polyline()
    {
        return steamgen().m_HotTempIntegral.polyline(steamgen().m_HotTempHistory);
    }
    // at() throws if the computation holds fewer than two steam generators.
    CSteamgen& steamgen() { return computation.get_Steamgens().at(1); }

    CSGComputation computation;
};

TEST_F(ThermalHistory, ConstantHistoryGivesExactlyZero)
{
    // Every sample equals t0, so every deviation is zero and the result is exactly 0.0.
    EXPECT_EQ(Correction(HistoryByKey([](unsigned) { return 280.0; })), 0.0);
}

TEST_F(ThermalHistory, LastStepOfTenDegrees)
{
    const auto history = HistoryByKey([](unsigned key) { return key == 3000 ? 290.0 : 280.0; });
    // A 10-degree step at the newest key, one sample old, passes through two exponential kernels.
    // The terms are about -453.5349*0.0017117 = -0.7763 and -1.58619*0.1306 = -0.2072, which sum
    // to -0.9835 and, times 10, give about -9.835.
    const double expected =
        10.0 * (-453.5349 * (1.0 - std::exp(-1.0 / 583.7)) + -1.58619 * (1.0 - std::exp(-1.0 / 7.145)));
    EXPECT_NEAR(Correction(history), expected, 1e-12);
    // Evaluating the same history again must give the same result.
    EXPECT_NEAR(Correction(history), -9.835, 0.001);
}

TEST_F(ThermalHistory, StepTwoThousandSamplesAgo)
{
    // The step sits at key 1000, so the breakpoints are the oldest key, the step and the newest
    // key. The polyline adds each breakpoint's neighbours and stores deviations from t0: 0 at 999
    // and 10 at 1001.
    const auto history = HistoryByKey([](unsigned key) { return key >= 1000 ? 290.0 : 280.0; });
    EXPECT_NEAR(Correction(history), -0.2523, 5e-5);
    EXPECT_EQ(Keys(Breakpoints()), (std::vector<unsigned>{1, 1000, 3000}));
    std::map<unsigned, double> polyline = Polyline();
    EXPECT_EQ(Keys(polyline), (std::vector<unsigned>{1, 2, 999, 1000, 1001, 2999, 3000}));
    EXPECT_EQ(polyline[999], 0.0);
    EXPECT_EQ(polyline[1001], 10.0);
}

TEST_F(ThermalHistory, DriftIsComparedWithTheLastBreakpoint)
{
    // A ramp of one degree per key records a breakpoint each time the deviation from the last
    // breakpoint reaches 2: key 1, then 3, 5 and so on. The stored value equals the key because t0
    // is 280.
    Correction(HistoryByKey([](unsigned key) { return 280.0 + key; }));
    const std::map<unsigned, double> breakpoints = Breakpoints();
    // Keys 1, 3, ..., 2999, then the newest sample, key 3000.
    ASSERT_EQ(breakpoints.size(), 1501u);
    unsigned expectedKey = 1;
    for (const auto& entry : breakpoints) {
        EXPECT_EQ(entry.first, expectedKey);
        EXPECT_EQ(entry.second, static_cast<double>(expectedKey));
        // The sequence jumps from 2999 to the newest key, 3000.
        expectedKey = expectedKey == 2999 ? 3000 : expectedKey + 2;
    }
}

TEST_F(ThermalHistory, RampOverTheWholeHistory)
{
    // A ramp of 0.01 per key rises 30 degrees over the whole history.
    EXPECT_NEAR(Correction(HistoryByKey([](unsigned key) { return 280.0 + 0.01 * key; })), -4.5246, 5e-5);
}

TEST_F(ThermalHistory, NeighboursOfTheEndsAreTakenFromTheSamples)
{
    // Within 2 degrees everywhere: breakpoints 1 and 3000 only, flanked by
    // the actual samples of keys 2 and 2999.
    Correction(HistoryByKey([](unsigned key) { return 280.0 + (key % 3) * 0.5; }));
    std::map<unsigned, double> polyline = Polyline();
    EXPECT_EQ(Keys(polyline), (std::vector<unsigned>{1, 2, 2999, 3000}));
    EXPECT_EQ(polyline[2], 1.0);
    EXPECT_EQ(polyline[2999], 1.0);
    EXPECT_EQ(polyline[3000], 0.0);
}

TEST_F(ThermalHistory, BreakpointsAndPolylineFollowTheRulesOnRandomHistories)
{
    // A fixed seed makes the random walks reproducible. A t0 of 279, off the walk's starting
    // level, exercises nonzero reference offsets.
    std::mt19937 random(7);
    for (double roughness : {0.5, 1.5, 2.5, 4.0}) {
        std::normal_distribution<double> noise(0.0, roughness);
        double level = 280.0;
        // level is captured by reference, so every key adds fresh noise to the previous level.
        const auto history = HistoryByKey([&](unsigned) { return level += noise(random); });
        const double correction = Correction(history, 279.0);

        std::map<unsigned, double> breakpoints;
        reference::FindTemperatureBreakpoints(279.0, history, breakpoints);
        std::map<unsigned, double> polyline;
        reference::InsertPrevAndAfterValue(279.0, history, breakpoints, polyline);
        EXPECT_EQ(Breakpoints(), breakpoints) << roughness;
        EXPECT_EQ(Polyline(), polyline) << roughness;
        // SameBits demands identical bit patterns, not closeness.
        EXPECT_TRUE(reference::SameBits(correction, reference::DuhamelIntegral(279.0, history))) << roughness;
    }
}

TEST_F(ThermalHistory, OnlyAFullHistoryIsCorrected)
{
    // Dropping the oldest sample leaves one too few, and the correction is then zero despite the
    // step.
    auto history = HistoryByKey([](unsigned key) { return key == 3000 ? 290.0 : 280.0; });
    history.pop_back();
    EXPECT_EQ(Correction(history), 0.0);
}

// ---------------------------------------------------------------------------
// The kept walk against the plain form, bit for bit, over long streams

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One stream of hot-leg means, one value per step (step 0 is the first
// sample ever), with the reference temperature of each step and the steps at
// which the correction is asked for.
struct CIntegralStream {
    const char* name;
    // A stream runs for kTempHistoryLength + evaluatedSteps steps in total.
    std::size_t evaluatedSteps;  // steps after the history became full
    std::function<double(std::size_t step, std::mt19937& random)> value;
    std::function<double(std::size_t step)> t0 = [](std::size_t) { return 280.0; };
    // By default the correction is asked for on every step.
    std::function<bool(std::size_t step, std::mt19937& random)> evaluates = [](std::size_t, std::mt19937&) {
        return true;
    };
    // At this step the history is replaced by its own values reversed
    // (0: never), as an assignment from outside would.
    std::size_t replaceAt = 0;
};

// A new distribution per call, so each call draws independently from the shared engine.
double Gauss(std::mt19937& random, double sigma)
{
    return std::normal_distribution<double>(0.0, sigma)(random);
}

std::vector<CIntegralStream> IntegralStreams()
{
    const double pi = 3.141592653589793;
    return {
        {"Steady", 3000, [](std::size_t, std::mt19937& r) { return 280.0 + Gauss(r, 0.3); }},
        {"CleanHeatUpRamp", 2500, [](std::size_t s, std::mt19937&) { return 200.0 + 0.01 * static_cast<double>(s); }},
        {"NoisyHeatUpRamp", 2500,
         [](std::size_t s, std::mt19937& r) { return 200.0 + 0.05 * static_cast<double>(s) + Gauss(r, 0.2); }},
        {"CoolDownRamp", 1500, [](std::size_t s, std::mt19937&) { return 300.0 - 0.013 * static_cast<double>(s); }},
        {"SwingingEverySample", 150, [](std::size_t s, std::mt19937&) { return s % 2 == 0 ? 280.0 : 283.0; }},
        {"DriftOfOneDegreePerStep", 150, [](std::size_t s, std::mt19937&) { return 280.0 + static_cast<double>(s); }},
        {"SlowSwingBreakpointEveryTwoDegrees", 2500,
         [pi](std::size_t s, std::mt19937& r) {
             return 280.0 + 30.0 * std::sin(2.0 * pi * static_cast<double>(s) / 6000.0) + Gauss(r, 0.2);
         }},
        // Values on a grid of a quarter degree: differences of exactly 2.0
        // from the last breakpoint are frequent (2.0 itself is a breakpoint).
        {"QuarterDegreeRandomWalk", 2500,
         [level = 280.0](std::size_t, std::mt19937& r) mutable {
             // r()%5 - 2 ranges from -2 to 2, so the level moves by -0.5 to 0.5 in quarter-degree
             // steps.
             level += 0.25 * static_cast<double>(static_cast<int>(r() % 5) - 2);
             return level;
         }},
        {"NaNGapsAcrossBreakpoints", 3000,
         [](std::size_t s, std::mt19937& r) {
             // Gaps recur in every 211-step block, and their length depends on s%17. For example,
             // s = 211 gives 0 < 1 + 7, so that sample is NaN. About one other sample in 97 is NaN
             // at random.
             if (s % 211 < 1 + s % 17 || r() % 97 == 0) {
                 return std::numeric_limits<double>::quiet_NaN();
             }
             return 280.0 + 4.0 * std::sin(static_cast<double>(s) / 150.0) + Gauss(r, 0.3);
         }},
        {"NaNRunLongerThanTheHistory", 1500,
         [](std::size_t s, std::mt19937& r) {
             // The NaN run covers steps 1000 to 4499. That is 3500 steps, longer than the history,
             // so from step 3999 to 4499 the whole history is NaN.
             return s >= 1000 && s < 4500 ? std::numeric_limits<double>::quiet_NaN() : 280.0 + Gauss(r, 1.5);
         }},
        {"InfinitiesHugeTinyAndSignedZeros", 800,
         [](std::size_t s, std::mt19937& r) {
             // Each of the first six cases occurs with probability 1/53. 4.9e-324 is the smallest
             // subnormal double.
             switch (r() % 53) {
             case 0: return kInf;
             case 1: return -kInf;
             case 2: return 1e300;
             case 3: return -1e300;
             case 4: return -0.0;
             case 5: return 4.9e-324;
             default: return 280.0 + 3.0 * std::sin(static_cast<double>(s) / 40.0) + Gauss(r, 0.5);
             }
         }},
        {"ReferenceTemperatureChangesMidStream", 2500,
         [](std::size_t s, std::mt19937& r) { return 250.0 + 0.02 * static_cast<double>(s % 4000) + Gauss(r, 0.1); },
         [](std::size_t s) { return s < 3700 ? 280.0 : s < 4400 ? 279.3 : s < 4401 ? 280.0 : 281.05; }},
        // Two stretches of irregular asking with more than a whole history
        // of steps unasked between them.
        {"AskedAtIrregularIntervals", 5000,
         [](std::size_t s, std::mt19937& r) { return 260.0 + 0.03 * static_cast<double>(s) + Gauss(r, 0.4); },
         [](std::size_t) { return 280.0; },
         [](std::size_t s, std::mt19937& r) { return (s < 4000 || s > 7100) && r() % 4 == 0; }},
        // Nearly a whole history of steps unasked on a history with a
        // breakpoint on every sample: the kept walk is extended by almost
        // 3000 breakpoints before its start moves by as many.
        {"LongPauseOnASwingingHistory", 2850,
         [](std::size_t s, std::mt19937&) { return s % 2 == 0 ? 280.0 : 283.5; },
         [](std::size_t) { return 280.0; },
         [](std::size_t s, std::mt19937&) { return s < 3020 || s > 5840; }},
        {"ReplacedFromOutside", 1500,
         [](std::size_t s, std::mt19937& r) { return 270.0 + 0.04 * static_cast<double>(s) + Gauss(r, 0.3); },
         [](std::size_t) { return 280.0; }, [](std::size_t, std::mt19937&) { return true; }, 3900},
    };
}

// Lets googletest print a stream parameter by its name.
void PrintTo(const CIntegralStream& stream, std::ostream* out)
{
    *out << stream.name;
}

// Keys equal and values the same bits (a NaN breakpoint is one too).
bool SameMaps(const std::map<unsigned, double>& a, const std::map<unsigned, double>& b)
{
    // Comparing through SameBits makes a NaN equal to itself and tells -0.0 from 0.0.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && reference::SameBits(x.second, y.second);
           });
}

class IntegralAgainstThePlainForm : public testing::TestWithParam<CIntegralStream> {};

}  // namespace

TEST_P(IntegralAgainstThePlainForm, SameBitsOnEveryStep)
{
    const CIntegralStream& stream = GetParam();
    // value and evaluates draw from the same engine, so the order of those calls within a step
    // fixes every later value.
    std::mt19937 random(20240611);
    CTempHistory history;
    CThermalHistoryIntegral integral;
    std::deque<double> plain;
    const std::size_t steps = kTempHistoryLength + stream.evaluatedSteps;
    std::size_t compared = 0;
    for (std::size_t step = 0; step < steps; ++step) {
        const double value = stream.value(step, random);
        // The plain deque is capped by hand. The size check below confirms that CTempHistory drops
        // its oldest value at the same point.
        history.push_front(value);
        plain.push_front(value);
        if (plain.size() > kTempHistoryLength) {
            plain.pop_back();
        }
        // replaceAt defaults to 0, which matches step 0. At that step the single value reversed is
        // unchanged, so 0 acts as never.
        if (step == stream.replaceAt) {
            std::reverse(plain.begin(), plain.end());
            history.assign(plain.begin(), plain.end());
        }
        ASSERT_EQ(history.size(), plain.size());
        ASSERT_TRUE(reference::SameBits(history.front(), plain.front()));
        ASSERT_TRUE(reference::SameBits(history.back(), plain.back()));
        // A skipped step leaves the integral unevaluated, so the next evaluate must catch up over
        // every value pushed since.
        if (!stream.evaluates(step, random)) {
            continue;
        }
        const double t0 = stream.t0(step);
        const double expected = reference::DuhamelIntegral(t0, plain);
        const double actual = integral.evaluate(history, t0);
        ASSERT_TRUE(reference::SameBits(actual, expected))
            << "step " << step << ": " << actual << " instead of " << expected;
        // Only evaluations on a full history are counted. The final check requires more than ten
        // of them, so each stream really reaches full histories.
        if (plain.size() == kTempHistoryLength) {
            ++compared;
            // Every 293rd step also compares the breakpoints and every stored value, which is too
            // costly to do on each step.
            if (step % 293 == 0) {
                std::map<unsigned, double> breakpoints;
                reference::FindTemperatureBreakpoints(t0, plain, breakpoints);
                ASSERT_TRUE(SameMaps(integral.breakpoints(history), breakpoints)) << "step " << step;
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    ASSERT_TRUE(reference::SameBits(history[i], plain[i])) << "step " << step << " value " << i;
                }
            }
        }
    }
    EXPECT_GT(compared, 10u);
}

// Each instance is named after its stream.
INSTANTIATE_TEST_SUITE_P(Streams, IntegralAgainstThePlainForm, testing::ValuesIn(IntegralStreams()),
                         [](const testing::TestParamInfo<CIntegralStream>& info) { return info.param.name; });
