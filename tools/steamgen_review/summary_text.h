#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_SUMMARY_TEXT_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_SUMMARY_TEXT_H

// The day summary for the console: per day the runs and files, the alarm
// episodes, the minutes without results, the rows flagged incorrect, the
// extremes of the movement report, and what was odd about the files.

#include <ostream>
#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

// "12.5068 mm", "0.00280007 rad": a value as the summary shows it.
std::string ValueWithUnit(double value, ReportQuantity quantity);
// "+10 mm" / "-0.002 rad": a limit with its sign.
std::string LimitWithUnit(double limit, ReportQuantity quantity);
// The end column of an episode: its clock time, or why it has none.
std::string EpisodeEnd(const AlarmEpisode& episode, const DayReview& day);
// A file's path relative to the output folder, as the summary names it.
std::string RelativeToFolder(const std::string& path, const std::string& folder);

// withExtremes false leaves out the report's extremes (the short form: what
// happened, for the end of a run); wide: the episode table's columns as wide
// as they come (else narrowed for WrapLines at kSummaryColumns).
void WriteDaySummary(std::ostream& out, const DayReview& day, const std::string& folder, bool withExtremes = true,
                     bool wide = false);
// The summary's default width: a longer line goes on, indented, on the
// next (the whole line with --wide).
constexpr std::size_t kSummaryColumns = 100;
// Every line of text longer than columns characters broken after the last
// ", " or space that keeps it within them, its rest on the next lines,
// indented four more than the line; a word longer than the room stays whole.
std::string WrapLines(const std::string& text, std::size_t columns);

// The line above the days.
void WriteSummaryHead(std::ostream& out, const std::string& folder, std::size_t days);
void WriteSummary(std::ostream& out, const std::string& folder, const std::vector<DayReview>& days,
                  bool withExtremes = true);

#endif
