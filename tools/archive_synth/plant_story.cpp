#include "tools/archive_synth/plant_story.h"

#include <algorithm>

namespace {

constexpr double kHour = 3600.0;
constexpr double kMinute = 60.0;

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
    story.startSecondOfDay = 23 * 3600 + 10 * 60;
    story.duration = 4200.0;
    story.defaultStep = 1;
    story.coolant = {
        {0.0, 320.0, 290.0, 160.0},
        {3000.0, 320.0, 290.0, 160.0},
        {3600.0, 300.0, 286.0, 158.0},
    };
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

}  // namespace

double CStoryEvent::weight(double t) const
{
    if (t < start || t >= end) {
        return 0.0;
    }
    if (ramp <= 0.0) {
        return 1.0;
    }
    return std::min({1.0, (t - start) / ramp, (end - t) / ramp});
}

CCoolantKnot CPlantStory::coolantAt(double t) const
{
    if (coolant.empty()) {
        return CCoolantKnot{};
    }
    if (t <= coolant.front().time) {
        CCoolantKnot knot = coolant.front();
        knot.time = t;
        return knot;
    }
    for (std::size_t i = 1; i < coolant.size(); ++i) {
        const CCoolantKnot& a = coolant[i - 1];
        const CCoolantKnot& b = coolant[i];
        if (t <= b.time) {
            const double f = (t - a.time) / (b.time - a.time);
            return CCoolantKnot{t, a.hotLeg + f * (b.hotLeg - a.hotLeg),
                                a.coldLeg + f * (b.coldLeg - a.coldLeg),
                                a.pressure + f * (b.pressure - a.pressure)};
        }
    }
    CCoolantKnot knot = coolant.back();
    knot.time = t;
    return knot;
}

double CPlantStory::eventWeight(StoryEventKind kind, int sg, double t, int gauge) const
{
    double sum = 0.0;
    for (const CStoryEvent& event : events) {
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
            sum += event.weight(t) * event.amplitude;
        }
    }
    return sum;
}

const std::vector<CPlantStory>& plant_stories()
{
    static const std::vector<CPlantStory> stories = {make_plant_story(), make_compact_story()};
    return stories;
}

const CPlantStory* find_plant_story(const std::string& name)
{
    for (const CPlantStory& story : plant_stories()) {
        if (story.name == name) {
            return &story;
        }
    }
    return nullptr;
}
