/*
 * Defines the built-in plant stories (a two-day heat-up, a compact run across midnight and a
 * 35-day campaign) as coolant knots plus timed events, and answers the synthesizer's questions
 * about a story. coolantAt interpolates the knots linearly and holds the end values outside them.
 * eventWeight and eventAmount add up a trapezoid weight over every matching event, and
 * inArchiveGap tells which steps get no record. plant_stories builds the stories once, and
 * find_plant_story returns a pointer into that static list.
 */
#include "tools/archive_synth/plant_story.h"

#include <algorithm>

namespace {

// Event and knot times count seconds from the story's start, not from midnight.
constexpr double kDay = 86400.0;
constexpr double kHour = 3600.0;
constexpr double kMinute = 60.0;

// Trapezoid that ramps up over ramp, holds for hold and ramps down over ramp. For example, start
// 14.5 h, ramp 10 min and hold 20 min give full weight from 14:40 to 15:00 and zero again at end =
// 15:10.
CStoryEvent excursion(StoryEventKind kind, int sg, double start, double ramp, double hold,
                      double amplitude)
{
    CStoryEvent event;
    event.kind = kind;
    event.sg = sg;
    event.start = start;
    event.ramp = ramp;
    event.end = start + 2.0 * ramp + hold;
    event.amplitude = amplitude;
    return event;
}

// Sets start and end directly without touching ramp; gauge picks the gauge for gauge-specific
// kinds such as failures and jumps.
CStoryEvent interval(StoryEventKind kind, int sg, int gauge, double start, double end,
                     double amplitude = 0.0)
{
    CStoryEvent event;
    event.kind = kind;
    event.sg = sg;
    event.gauge = gauge;
    event.start = start;
    event.end = end;
    event.amplitude = amplitude;
    return event;
}

CPlantStory make_plant_story()
{
    CPlantStory story;
    story.name = "plant";
    story.summary = "two days: cold shutdown, heat-up, power ascension across midnight, full power; "
                    "alarms, a failed gauge, lost cold-leg temperatures, a gauge jump (step 10 s)";
    story.startSecondOfDay = 0;
    story.duration = 0.0;
    story.defaultStep = 10;
    // The plant stays cold until 9 h, heats up to 280 degC by 20 h and reaches 320/290 degC at 27
    // h, three hours into the second day, so the power ascension crosses midnight.
    story.coolant = {
        {0.0, 60.0, 60.0, 25.0},
        {9 * kHour, 60.0, 60.0, 25.0},
        {13 * kHour, 140.0, 140.0, 160.0},
        {20 * kHour, 280.0, 280.0, 160.0},
        {23 * kHour, 280.0, 280.0, 160.0},
        {27 * kHour, 320.0, 290.0, 160.0},
    };
    const double day2 = 24 * kHour;
    story.events = {
        excursion(StoryEventKind::LateralExcursion, 1, 14.5 * kHour, 10 * kMinute, 20 * kMinute, 12.5),
        interval(StoryEventKind::ColdLegLoss, 1, 0, 21.5 * kHour, 22 * kHour + 10 * kMinute),
        interval(StoryEventKind::GaugeFailure, 3, 4, day2 + 5 * kHour, day2 + 7 * kHour),
        interval(StoryEventKind::GaugeJump, 2, 1, day2 + 8 * kHour, day2 + 8 * kHour + 20 * kMinute, 2.5),
        excursion(StoryEventKind::SqueezingExcursion, 2, day2 + 10 * kHour, 10 * kMinute, 20 * kMinute, 3.8),
        excursion(StoryEventKind::RotationExcursion, 0, day2 + 13 * kHour, 10 * kMinute, 20 * kMinute, 0.0026),
    };
    return story;
}

CPlantStory make_compact_story()
{
    CPlantStory story;
    story.name = "compact";
    story.summary = "70 minutes at full power around midnight with the same kinds of event, "
                    "then a power reduction showing the thermal lag (step 1 s)";
    // 83400 s is 23:10, so midnight falls 3000 s in, exactly where the power reduction starts;
    // with 4200 s the run ends at 00:20.
    story.startSecondOfDay = 23 * 3600 + 10 * 60;
    story.duration = 4200.0;
    story.defaultStep = 1;
    story.coolant = {
        {0.0, 320.0, 290.0, 160.0},
        {3000.0, 320.0, 290.0, 160.0},
        {3600.0, 300.0, 286.0, 158.0},
    };
    // The events do not overlap: lateral 300 to 540, cold-leg loss 700 to 760, failure 900 to
    // 1000, squeezing 1200 to 1440, rotation 1500 to 1740, jump 1900 to 1960.
    story.events = {
        excursion(StoryEventKind::LateralExcursion, 1, 300.0, 60.0, 120.0, 12.5),
        interval(StoryEventKind::ColdLegLoss, 1, 0, 700.0, 760.0),
        interval(StoryEventKind::GaugeFailure, 3, 4, 900.0, 1000.0),
        excursion(StoryEventKind::SqueezingExcursion, 2, 1200.0, 60.0, 120.0, 3.8),
        excursion(StoryEventKind::RotationExcursion, 0, 1500.0, 60.0, 120.0, 0.0026),
        interval(StoryEventKind::GaugeJump, 2, 1, 1900.0, 1960.0, 2.5),
    };
    return story;
}

CPlantStory make_campaign_story()
{
    CPlantStory story;
    story.name = "campaign";
    story.summary = "35 days of a fuel campaign: heat-ups, an outage, a trip, the final shutdown; SG 3's "
                    "lateral displacement creeps over weeks to its limit (step 60 s)";
    story.startSecondOfDay = 0;
    story.duration = 0.0;
    story.defaultDays = 35;
    story.defaultStep = 60;
    // (time, hot leg, cold leg, pressure): heat-ups and cool-downs at
    // 20 degC/h, the pressure raised above 140 degC and let down below it.
    const auto day = [](int d, double hours) { return d * kDay + hours * kHour; };
    story.coolant = {
        {0.0, 60.0, 60.0, 25.0},
        {day(0, 8), 60.0, 60.0, 25.0},  // cold shutdown: the temperature history fills
        {day(0, 12), 140.0, 140.0, 160.0},
        {day(0, 19), 280.0, 280.0, 160.0},
        {day(0, 22), 280.0, 280.0, 160.0},  // hot standby
        {day(1, 4), 320.0, 290.0, 160.0},   // power ascension
        {day(9, 20), 320.0, 290.0, 160.0},
        {day(10, 0), 280.0, 280.0, 160.0},  // planned outage: power down,
        {day(10, 7), 140.0, 140.0, 160.0},  // cool-down
        {day(10, 11), 60.0, 60.0, 25.0},
        {day(13, 6), 60.0, 60.0, 25.0},     // heat-up after the outage
        {day(13, 10), 140.0, 140.0, 160.0},
        {day(13, 17), 280.0, 280.0, 160.0},
        {day(13, 20), 280.0, 280.0, 160.0},
        {day(14, 2), 320.0, 290.0, 160.0},
        {day(21, 14), 320.0, 290.0, 160.0},
        {day(21, 14.25), 285.0, 283.0, 160.0},  // reactor trip to hot standby
        {day(22, 8), 285.0, 283.0, 160.0},
        {day(22, 14), 320.0, 290.0, 160.0},
        {day(33, 18), 320.0, 290.0, 160.0},
        {day(33, 22), 280.0, 280.0, 160.0},  // end of the campaign
        {day(34, 5), 140.0, 140.0, 160.0},
        {day(34, 9), 60.0, 60.0, 25.0},
    };
    // The creep: 9.8 mm over 28 days from day 2, then held. With SG 3's
    // thermal drift of 0.5 mm (row 1: 0.525 mm) at power it passes 10 mm on
    // day 29; cold it stays below.
    constexpr double kCreepDays = 28.0;
    // The weight grows linearly from day(2, 0), reaches 0.5 (4.9 mm) at day(16, 0) and 1 at
    // day(30, 0). Because end lies 156 days after start, it never ramps down within the 35 days.
    CStoryEvent creep = excursion(StoryEventKind::LateralExcursion, 2, day(2, 0), kCreepDays * kDay,
                                  100.0 * kDay, 9.8);
    story.events = {
        creep,
        interval(StoryEventKind::GaugeFailure, 3, 4, day(5, 10), day(5, 14)),
        interval(StoryEventKind::ArchiveGap, 0, 0, day(11, 9), day(11, 15)),
        excursion(StoryEventKind::SqueezingExcursion, 1, day(13, 12), 10 * kMinute, 30 * kMinute, 3.6),
        interval(StoryEventKind::GaugeJump, 0, 1, day(17, 9), day(17, 9.5), 2.5),
        interval(StoryEventKind::ColdLegLoss, 2, 0, day(24, 2), day(24, 3)),
    };
    return story;
}

}  // namespace

double CStoryEvent::weight(double t) const
{
    // The interval is half open: the weight is 0 at t == end, and with a ramp also at t == start.
    if (t < start || t >= end) {
        return 0.0;
    }
    // Without a ramp the weight is a plain step: 1 anywhere in [start, end).
    if (ramp <= 0.0) {
        return 1.0;
    }
    // The minimum of the rising edge, the falling edge and 1 forms the trapezoid. For the compact
    // lateral excursion (start 300, ramp 60, end 540), t = 330 gives 0.5, t = 400 gives 1 and t =
    // 510 gives 0.5.
    return std::min({1.0, (t - start) / ramp, (end - t) / ramp});
}

CCoolantKnot CPlantStory::coolantAt(double t) const
{
    if (coolant.empty()) {
        return CCoolantKnot{};
    }
    // Before the first knot its values are held, with time set to t.
    if (t <= coolant.front().time) {
        CCoolantKnot knot = coolant.front();
        knot.time = t;
        return knot;
    }
    for (std::size_t i = 1; i < coolant.size(); ++i) {
        const CCoolantKnot& a = coolant[i - 1];
        const CCoolantKnot& b = coolant[i];
        // Linear interpolation within the segment. In the plant story, t = 11 h between 9 h (60
        // degC, 25) and 13 h (140 degC, 160) gives f = 0.5, so 100 degC and a pressure of 92.5.
        // For knot times that never decrease, a t equal to a.time has already returned earlier, so
        // b.time - a.time is never 0 here.
        if (t <= b.time) {
            const double f = (t - a.time) / (b.time - a.time);
            return CCoolantKnot{t, a.hotLeg + f * (b.hotLeg - a.hotLeg),
                                a.coldLeg + f * (b.coldLeg - a.coldLeg),
                                a.pressure + f * (b.pressure - a.pressure)};
        }
    }
    // After the last knot its values are held, with time set to t.
    CCoolantKnot knot = coolant.back();
    knot.time = t;
    return knot;
}

double CPlantStory::eventWeight(StoryEventKind kind, int sg, double t, int gauge) const
{
    double sum = 0.0;
    for (const CStoryEvent& event : events) {
        // A negative gauge matches any gauge. Overlapping events of the same kind and SG add up,
        // so the sum can exceed 1.
        if (event.kind == kind && event.sg == sg && (gauge < 0 || event.gauge == gauge)) {
            sum += event.weight(t);
        }
    }
    return sum;
}

double CPlantStory::eventAmount(StoryEventKind kind, int sg, double t, int gauge) const
{
    double sum = 0.0;
    for (const CStoryEvent& event : events) {
        if (event.kind == kind && event.sg == sg && (gauge < 0 || event.gauge == gauge)) {
            // Each event contributes its amplitude scaled by its weight; the compact lateral
            // excursion of 12.5 at t = 330 gives 6.25.
            sum += event.weight(t) * event.amplitude;
        }
    }
    return sum;
}

bool CPlantStory::inArchiveGap(double t) const
{
    // Requiring weight > 0 means a ramped gap excludes its own start instant, and t == end is
    // always outside.
    return std::any_of(events.begin(), events.end(), [t](const CStoryEvent& event) {
        return event.kind == StoryEventKind::ArchiveGap && event.weight(t) > 0.0;
    });
}

const std::vector<CPlantStory>& plant_stories()
{
    // A function-local static is built on the first call only; pointers into it stay valid for the
    // rest of the program.
    static const std::vector<CPlantStory> stories = {make_plant_story(), make_compact_story(),
                                                     make_campaign_story()};
    return stories;
}

const CPlantStory* find_plant_story(const std::string& name)
{
    for (const CPlantStory& story : plant_stories()) {
        // The first story whose name matches exactly is returned; nullptr when no story matches.
        if (story.name == name) {
            return &story;
        }
    }
    return nullptr;
}
