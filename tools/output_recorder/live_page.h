#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_PAGE_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_PAGE_H

// The live page for a control-room screen: one HTML document (style and
// script inline; the one file it loads, the charting library, comes from the
// recorder itself) that asks the recorder for /state.json once a second and
// /history.json every five seconds and redraws in place, without a
// reload. Per steam generator its state (normal, ALARM, NO RESULT), the two
// temperatures, and per row its correctness and each monitored quantity as a
// value on a bar that shows the permissible band; above, the plant time of
// the last result and how long ago it came; the heading and the title name
// the plant unit when the recorder has one (--unit). When the recorder cannot be
// reached or the results stall, the page says so and greys the values out.
// Below: the alarms of the last 24 hours (newest first; onset, peak with its
// time and the limit it stood beyond, return, duration) and per quantity a
// chart of the last hour of all eight rows with the limits drawn.
//
// The DOM carries the state for whoever reads it without eyes (tests, a
// screen reader): the card of SG n has id "sgN" and data-state "normal",
// "alarm" or "noresult"; each quantity has id "sgN-rowR-QUANTITY" and
// data-alarm "1" or "0"; a row flagged incorrect has data-correct "0". Each
// alarm is a row of the table "alarm-list" with data-sg, data-row,
// data-quantity, data-state ("active" or "returned"), data-onset, data-peak,
// data-peak-time and data-return (empty while active); each chart
// "trend-QUANTITY" has data-points and, once drawn, data-drawn "1".

#include <string>

#include "tools/output_recorder/live_state.h"

const std::string& LivePageHtml();

// The snapshot as the page reads it, values in the record's units (mm, rad,
// degC); now is the wall clock, for the age of the last result.
//   {"results":N, "plantTime":"2024-03-15T21:30:10+03:00"|null, "age":S|null,
//    "limits":{"lateral":{"upper":10,"lower":-10,"unit":"mm"},...},
//    "sgs":[{"sg":1,"state":"normal"|"alarm"|"noresult","alarmFlag":false,
//            "hot":T|null,"cold":T|null,
//            "rows":[{"row":0,"correct":true,
//                     "lateral":{"value":V|null,"alarm":false},"squeezing":...,"rotation":...},...]},...],
//    "recorder":{"startedAt":S,"linesWritten":N,"queueMessages":N},
//    "unit":"NAME"|null}
std::string LiveStateJson(const CLiveSnapshot& snapshot, double now);

// The story as the page reads it, values in the record's units:
//   {"offset":S (the plant zone's UTC offset), "limits":{...as above},
//    "dropped":N (returned alarms let go early to keep the bound),
//    "alarms":[newest onset first: {"sg":2,"row":0,"quantity":"lateral",
//              "active":true,"onset":"...+03:00","onsetLimit":10,
//              "peak":12.5,"peakLimit":10,"peakTime":"...","return":"..."|null},...],
//    "trend":{"time":[S,...], "lateral":[[V|null per time] per row 2k+r],
//             "squeezing":..., "rotation":...}}
std::string LiveStoryJson(const CLiveStory& story);

#endif
