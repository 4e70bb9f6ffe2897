#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_SYNTHESIZER_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_SYNTHESIZER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "service/steamgen/steamgen_computation.h"
#include "tools/archive_synth/archive_format.h"
#include "tools/archive_synth/elongation_tracker.h"
#include "tools/archive_synth/gauge_forward_model.h"
#include "tools/archive_synth/plant_story.h"

// Turns a plant story into archive records, one per time step, together with
// what the service must report for each of them.
//
// Forward model, per step:
// 1. Coolant: the story's hot- and cold-leg temperatures per loop (with a small
//    fixed loop offset) and the pressure; each of the six sensors of a leg adds
//    a fixed bias and uniform noise of +-0.1 degC, the pressure +-0.1. Values
//    are rounded as they are written; a lost temperature set has no lines.
// 2. The leg means and pressure as the service forms them from the written
//    values; for every steam generator the service computes in this step, the
//    elongation tracker gives the effective hot-leg temperature and the free
//    elongation E.
// 3. Motion per steam generator and sensor row: lateral displacement L,
//    squeezing S and rotation theta grow with the heat-up (a per-SG amount at
//    260 degC above the start), dilation epsilon = 1.1e-5 per degC of the mean
//    coolant temperature above the start, plus the story's excursions and a
//    seeded jitter of +-0.001 mm / +-2e-8 rad. The hot-nozzle longitudinal
//    displacement is G = S + E, so the service's squeezing G - E is S. At the
//    first record the plant is at rest (all motion 0): the service takes that
//    record's readings as its references.
// 4. Gauges: the row's plate motion for (L, G, theta, epsilon); each gauge reads
//    a fixed zero offset plus the movement of the rod equation, rounded to
//    0.1 um; a jumping gauge adds the jump, a failed one has no line.
// Deterministic for a given story, step, date and seed.

struct CSynthSettings {
    int days = 0;              // calendar days covered at most; 0: the story's default
    int step = 0;              // seconds between records; 0: the story's default
    uint64_t seed = 1;
    CCivilDate startDate;      // the first record's day
};

// What the service reports for one sensor row in one step.
struct CRowTruth {
    CNozzleDisplacement displacement;  // L, G, X, Y, theta of the imposed motion
    double squeezing = 0.0;            // imposed S (= G - E)
    uint32_t correctness = 1;          // 0 while a gauge of the row has jumped
    bool disturbed = false;            // a gauge reads off the motion: values not comparable
};

// One steam generator in one step.
struct CSteamgenTruth {
    bool computed = false;   // the service computes it (false: marked missing)
    double meanHot = 0.0;    // leg means and pressure as the service forms them
    double meanCold = 0.0;
    double pressure = 0.0;
    double effectiveHot = 0.0;  // output m_AbsTemperatureHot
    double elongation = 0.0;    // E
    std::array<CRowTruth, kRowsPerSteamgen> rows;
};

struct CSynthStep {
    int64_t timeStamp = 0;  // seconds since the epoch, wall clock counted as UTC
    CCivilDate date;        // the record's day (its archive file)
    int secondOfDay = 0;
    double values[kChannelCount];  // as written; NaN: no line
    bool reference = false;        // the service prepares on this record, no output
    bool output = false;           // the service sends an output record for it
    std::array<CSteamgenTruth, kSteamgenCount> steamgens;
};

class CArchiveSynthesizer {
public:
    CArchiveSynthesizer(const CPlantStory& story, const CSynthSettings& settings);
    ~CArchiveSynthesizer();

    // Records the archive will hold (its archive gaps hold none).
    std::size_t recordCount() const { return m_recordCount; }
    int step() const { return m_step; }
    // Fills the next record; false after the last one. Throws
    // std::invalid_argument when the story drives a temperature outside the
    // service's coefficient table.
    bool next(CSynthStep& record);

private:
    struct CRandom {
        uint64_t state;
        uint64_t next();
        double symmetric(double amplitude);  // uniform in [-amplitude, amplitude)
    };

    void fillCoolant(double t, CSynthStep& record);
    void emulateService(double t, CSynthStep& record);
    // The row's motion at t and the squeezing it imposes; all 0 at rest.
    CPlateMotion rowMotion(int sg, int row, double t, bool atRest, double& squeezing);
    void fillGauges(double t, CSynthStep& record);

    const CPlantStory& m_story;
    CSynthSettings m_settings;
    int m_step;
    std::size_t m_stepCount = 0;    // steps of the story, gaps included
    std::size_t m_recordCount = 0;
    std::size_t m_index = 0;        // the next step
    CRandom m_random;
    CCoolantKnot m_startCoolant;
    std::array<std::vector<CSensor>, kSteamgenCount> m_sensors;
    std::unique_ptr<CElongationTracker> m_tracker;  // from the reference record on
    std::array<double, kSteamgenCount> m_lastElongation{};
};

// The first records of a story (at most maxRecords) as input records, straight
// from the synthesizer (without the archive text in between), the first asking
// for the initial values file as the player's first record does.
std::vector<CKelvoInput> SynthesizedRecords(const char* story, std::size_t maxRecords,
                                            const CSynthSettings& settings = CSynthSettings{});

#endif
