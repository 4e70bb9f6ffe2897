#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_PLANT_STORY_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_PLANT_STORY_H

#include <string>
#include <vector>

// A plant scenario as a story over time: the coolant conditions of the four
// loops and the events (excursions of the monitored quantities, failed
// gauges, lost temperature sets, gauge jumps) that the synthesizer turns into
// archive records. Times are seconds from the first record.

// Coolant conditions at one knot; between knots they run linearly, after the
// last knot they stay. Temperatures in degC, pressure in kgf/cm2 (the unit of
// the plant's pressure channel, 160 at full power).
struct CCoolantKnot {
    double time = 0.0;
    double hotLeg = 0.0;
    double coldLeg = 0.0;
    double pressure = 0.0;
};

enum class StoryEventKind {
    LateralExcursion,    // adds a trapezoid to the lateral displacement of both rows, mm
    SqueezingExcursion,  // adds a trapezoid to the squeezing of both rows, mm
    RotationExcursion,   // adds a trapezoid to the rotation of both rows, rad
    GaugeFailure,        // the gauge's reading is missing
    ColdLegLoss,         // all six cold-leg temperatures of the loop are missing
    GaugeJump,           // the gauge's reading is offset by amplitude (a slipped rod)
    ArchiveGap,          // no record at all: the plant's recording was down (sg unused)
};

// One event on steam generator (loop) sg = 0..3. Excursions rise linearly over
// ramp seconds from start, hold amplitude, and fall over ramp seconds to end;
// the other kinds hold from start (inclusive) to end (exclusive).
struct CStoryEvent {
    StoryEventKind kind = StoryEventKind::LateralExcursion;
    int sg = 0;
    int gauge = 0;  // 0..7, for GaugeFailure and GaugeJump
    double start = 0.0;
    double end = 0.0;
    double ramp = 0.0;
    double amplitude = 0.0;

    // The event's contribution at time t: the trapezoid of an excursion, or
    // 1.0 / 0.0 for active / inactive of the other kinds.
    double weight(double t) const;
};

struct CPlantStory {
    std::string name;
    std::string summary;     // one line for --help
    int startSecondOfDay = 0;  // of the first record, on the first day
    double duration = 0.0;   // seconds of story; 0: until the end of the last day
    int defaultDays = 2;     // calendar days when the settings name none
    int defaultStep = 10;    // seconds between records
    std::vector<CCoolantKnot> coolant;
    std::vector<CStoryEvent> events;

    CCoolantKnot coolantAt(double t) const;
    // Sum of the weights of the events of one kind on sg (and gauge, for
    // gauge events).
    double eventWeight(StoryEventKind kind, int sg, double t, int gauge = -1) const;
    // Amplitude-weighted sum, the contribution of excursions and jumps.
    double eventAmount(StoryEventKind kind, int sg, double t, int gauge = -1) const;
    // True when an archive gap covers t: the archive holds no record then.
    bool inArchiveGap(double t) const;
};

// "plant": two calendar days from midnight, a record every 10 s. Day 1: cold
// shutdown at 60 degC until 09:00 (long enough for the 3000-step temperature
// history to fill), heat-up at 20 degC/h to 280 degC by 20:00 with the
// pressure raised to 160 by 13:00 (the thermal-history correction makes the
// effective hot-leg temperature lag the coolant by about 25 degC), a lateral
// excursion of SG 2 by +12.5 mm at 14:30-15:10, all cold-leg temperatures of
// loop 2 lost at 21:30-22:10, and a power ascension from 23:00 across midnight
// to 03:00 on day 2 (hot leg 320, cold leg 290 degC). Day 2: gauge 5 of SG 4
// failed at 05:00-07:00, gauge 2 of SG 3 jumps by +2.5 mm at 08:00-08:20, a
// squeezing excursion of SG 3 (+3.8 mm) at 10:00-10:40, a rotation excursion
// of SG 1 (+0.0026 rad) at 13:00-13:40, steady full power to midnight.
//
// "compact": the same kinds of event in 70 minutes around midnight at full
// power, a record every second: starts 23:10, events from 23:15 to 23:43, the
// history is full at midnight, then a power reduction (hot leg 320 -> 300
// degC) shows the thermal lag. For the end-to-end tests.
//
// "campaign": 35 calendar days of a fuel campaign at a record a minute, to
// look at over weeks. Heat-up on day 1 (day 0 from 08:00, power by 04:00 on
// day 1), a planned outage (cool-down on day 10, cold until day 13 with the
// recording down 09:00-15:00 on day 11, heat-up on day 13), a reactor trip to
// hot standby on day 21 (back at power on day 22) and the final shutdown on
// days 33-34. SG 3's lateral displacement creeps from day 2 on by 0.35 mm a
// day on top of its thermal drift: its margin to the 10 mm limit shrinks for
// four weeks, the limit is crossed at power on day 29 and cleared again by the
// final cool-down on day 34. Besides: a squeezing alarm of SG 2 in the second
// heat-up (day 13), gauge 5 of SG 4 failed for 4 h on day 5, gauge 2 of SG 1
// jumped for 30 min on day 17, the cold-leg temperatures of loop 3 lost for
// an hour on day 24. Days are counted from 0, the first archive day.
const std::vector<CPlantStory>& plant_stories();
// The story of that name, or nullptr.
const CPlantStory* find_plant_story(const std::string& name);

#endif
