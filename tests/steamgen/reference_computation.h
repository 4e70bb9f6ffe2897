#ifndef STEAMGEN_TESTS_STEAMGEN_REFERENCE_COMPUTATION_H
#define STEAMGEN_TESTS_STEAMGEN_REFERENCE_COMPUTATION_H

// The displacement computation written the plain way, as its rules read:
// the history a deque, the breakpoints and the polyline ordered maps, every
// exponential evaluated where the sum needs it, B built and inverted on every
// step. The service computes the same with kept work (a ring history, a walk
// taken up from step to step, kernel tables, one inverse per geometry); the
// tests compare the two bit for bit.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <boost/numeric/ublas/lu.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include "service/steamgen/steamgen_computation.h"

namespace reference {

constexpr unsigned kHistory = 3000;

// Breakpoints of a history (newest first): key j stands for history[N - j];
// key 1, every sample 2 or more away from the last breakpoint, key N.
inline void FindTemperatureBreakpoints(double t0, const std::deque<double>& d, std::map<unsigned, double>& breakpoints)
{
    breakpoints.clear();
    const unsigned n = static_cast<unsigned>(d.size());
    double last = d.back() - t0;
    breakpoints[1] = last;
    unsigned j = 1;
    for (auto sample = d.rbegin() + 1; sample != d.rend(); ++sample) {
        ++j;
        const double r = *sample - t0;
        if (std::fabs(r - last) >= 2.0) {
            breakpoints[j] = r;
            last = r;
        }
    }
    if (breakpoints.count(n) == 0) {
        breakpoints[n] = d[0] - t0;
    }
}

// Every breakpoint flanked by its neighbouring samples, for N = 3000, never
// overwriting a key already inserted.
inline void InsertPrevAndAfterValue(double t0, const std::deque<double>& d,
                                    const std::map<unsigned, double>& breakpoints, std::map<unsigned, double>& result)
{
    result.clear();
    for (const auto& entry : breakpoints) {
        const unsigned k = entry.first;
        if (k == 1) {
            result.insert({1, entry.second});
            if (breakpoints.count(2) == 0) result.insert({2, d[2998] - t0});
        } else if (k == 3000) {
            if (breakpoints.count(2999) == 0) result.insert({2999, d[1] - t0});
            result.insert({3000, entry.second});
        } else {
            if (breakpoints.count(k - 1) == 0) result.insert({k - 1, d[3001 - k] - t0});
            result.insert({k, entry.second});
            if (k <= 2998 && breakpoints.count(k + 1) == 0) result.insert({k + 1, d[2999 - k] - t0});
        }
    }
}

// The thermal-history correction of a history of exactly 3000 values; 0 for
// any other length.
inline double DuhamelIntegral(double t0, const std::deque<double>& d)
{
    if (d.size() != kHistory) {
        return 0.0;
    }
    std::map<unsigned, double> breakpoints;
    FindTemperatureBreakpoints(t0, d, breakpoints);
    std::map<unsigned, double> polyline;
    InsertPrevAndAfterValue(t0, d, breakpoints, polyline);
    const double n = static_cast<double>(d.size());
    double sum = 0.0;
    for (auto first = polyline.begin(), second = std::next(first); second != polyline.end(); ++first, ++second) {
        const double k1 = first->first;
        const double k2 = second->first;
        const double t1 = n - k1;
        const double t2 = n - k2;
        const double slope = (second->second - first->second) / (k2 - k1);
        sum += slope * (-453.5349 * (std::exp(-t2 / 583.7) - std::exp(-t1 / 583.7)) +
                        -1.58619 * (std::exp(-t2 / 7.145) - std::exp(-t1 / 7.145)));
    }
    return sum;
}

// Expansion coefficient from the five-entry table, or -1.0 outside it (the
// service also prints a line then; the reference does not).
inline double Alpha(double temperature)
{
    const double keys[] = {0.0, 100.0, 200.0, 300.0, 400.0};
    const double alphas[] = {1.174e-05, 1.174e-05, 1.214e-05, 1.315e-05, 1.37e-05};
    for (int i = 0; i < 4; ++i) {
        if (temperature >= keys[i] && temperature <= keys[i + 1]) {
            return alphas[i] + (alphas[i + 1] - alphas[i]) * (temperature - keys[i]) / (keys[i + 1] - keys[i]);
        }
    }
    return -1.0;
}

// One row's solution with B built from the gauges and inverted by uBLAS's LU
// on every call. Returns 0, or 1 for a singular B or 1000 passes without
// convergence.
inline int SolveRow(std::vector<CSensor>& sensors, CRowSolution& solution)
{
    namespace ublas = boost::numeric::ublas;
    ublas::matrix<double> b(4, 4);
    for (std::size_t i = 0; i < 4; ++i) {
        const CSensor& s = sensors.at(i);
        b(i, 0) = std::cos(s.m_AngleRad);
        b(i, 1) = std::sin(s.m_AngleRad);
        b(i, 2) = s.m_X * std::sin(s.m_AngleRad) - s.m_Y * std::cos(s.m_AngleRad);
        b(i, 3) = s.m_X * std::cos(s.m_AngleRad) + s.m_Y * std::sin(s.m_AngleRad);
    }
    ublas::permutation_matrix<std::size_t> pivots(4);
    if (ublas::lu_factorize(b, pivots) != 0) {
        return 1;
    }
    ublas::matrix<double> inverse = ublas::identity_matrix<double>(4);
    ublas::lu_substitute(b, pivots, inverse);

    double previousL = 0.0;
    double previousG = 0.0;
    for (unsigned pass = 1; pass <= 1000; ++pass) {
        double d[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const double m = sensors[i].m_Measured;
            d[i] = m + (m * m - (sensors[i].m_DispX * sensors[i].m_DispX + sensors[i].m_DispY * sensors[i].m_DispY)) /
                           1420.0;
        }
        double x[4];
        for (std::size_t i = 0; i < 4; ++i) {
            x[i] = inverse(i, 0) * d[0] + inverse(i, 1) * d[1] + inverse(i, 2) * d[2] + inverse(i, 3) * d[3];
        }
        const double hx = x[0] - 900.0 * x[2] + 1150.0 * x[3];
        const double hy = x[1] + 1150.0 * x[2] + 900.0 * x[3];
        const double cx = x[0] + 900.0 * x[2] - 1150.0 * x[3];
        const double cy = x[1] - 1150.0 * x[2] - 900.0 * x[3];
        const double c = 0.8853936257544159;
        const double s = 0.46484204572461957;
        solution.m_Lateral = c * hx + s * hy;
        solution.m_Longitudinal = c * hy - s * hx;
        solution.m_XCold = c * cx + s * cy;
        solution.m_YCold = c * cy - s * cx;
        solution.m_Theta = x[2];
        solution.m_Passes = pass;
        const bool converged = pass >= 2 && std::fabs(solution.m_Lateral - previousL) <= 0.01 &&
                               std::fabs(solution.m_Longitudinal - previousG) <= 0.01;
        for (CSensor& sensor : sensors) {
            sensor.m_DispX = x[0] + sensor.m_Y * x[2] + sensor.m_X * x[3];
            sensor.m_DispY = x[1] - sensor.m_X * x[2] + sensor.m_Y * x[3];
        }
        if (converged) {
            return 0;
        }
        previousL = solution.m_Lateral;
        previousG = solution.m_Longitudinal;
    }
    return 1;
}

// What one time step leaves in a steam generator's rows and temperatures.
struct CRowResult {
    double longitudinal = 0.0;
    double lateral = 0.0;
    double squeezing = 0.0;
    double angle = 0.0;
    double xCold = 0.0;
    double yCold = 0.0;
    double coldSqueezing = 0.0;
    uint32_t correctness = 0;
};

// One steam generator computed the plain way: deques, the literal integral,
// a fresh inverse per row and step.
class CSteamgenReference {
public:
    CSteamgenReference()
    {
        for (auto& row : sensors) {
            row = MakeSensors(g_SensorsConfigurations.at(0));
        }
    }

    // References as CSGComputation::prepare takes them (a failed coefficient
    // keeps the new hot reference and nothing else).
    int prepare(double hot, double cold, double pressure)
    {
        hotInitial = hot;
        const double alpha = Alpha(hot);
        if (alpha == -1.0) {
            return 1;
        }
        hotExpansionInitial = alpha * hotInitial * 11800.0;
        coldInitial = cold;
        pressureInitial = pressure;
        return 0;
    }

    int compute(const CSteamgenPreprocessed& input)
    {
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t r = 0; r < 2; ++r) {
                sensors[r][k].m_Measured = input.movement.at(2 * k + r);
                sensors[r][k].m_MeasuredRaw = input.displacement.at(2 * k + r);
            }
        }
        hotHistory.push_front(input.mean_temperature_hot);
        if (hotHistory.size() > kHistory) hotHistory.resize(kHistory);
        coldHistory.push_front(input.mean_temperature_cold);
        if (coldHistory.size() > kHistory) coldHistory.resize(kHistory);

        const double hot = hotHistory.front();
        const double effectiveHot = hot + DuhamelIntegral(hotInitial, hotHistory);
        const double alpha = Alpha(hot);
        if (alpha == -1.0) return 1;
        const double elongation = alpha * 11800.0 * effectiveHot - hotExpansionInitial +
                                  (input.mean_pressure - pressureInitial) * 0.018931;
        const double cold = coldHistory.front();
        if (Alpha(cold) == -1.0) return 1;
        CRowSolution solutions[2];
        for (int r = 0; r < 2; ++r) {
            if (SolveRow(sensors[r], solutions[r]) != 0) return 1;
        }
        for (int r = 0; r < 2; ++r) {
            CRowResult& out = rows[r];
            out.longitudinal = solutions[r].m_Longitudinal;
            out.lateral = solutions[r].m_Lateral;
            out.squeezing = solutions[r].m_Longitudinal - elongation;
            out.angle = solutions[r].m_Theta;
            out.xCold = solutions[r].m_XCold;
            out.yCold = solutions[r].m_YCold;
            out.coldSqueezing = solutions[r].m_YCold - elongation;
            out.correctness = input.selection_correctness.at(r);
        }
        temperatureHot = effectiveHot;
        temperatureCold = cold;
        return 0;
    }

    std::vector<CSensor> sensors[2];
    std::deque<double> hotHistory;
    std::deque<double> coldHistory;
    double hotInitial = 0.0;
    double hotExpansionInitial = 0.0;
    double coldInitial = 0.0;
    double pressureInitial = 0.0;
    CRowResult rows[2];
    double temperatureHot = 0.0;
    double temperatureCold = 0.0;
};

// Bit-for-bit equality of two doubles; every NaN equals every NaN (a NaN's
// payload is not part of any result).
inline bool SameBits(double a, double b)
{
    if (std::isnan(a) && std::isnan(b)) {
        return true;
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace reference

#endif
