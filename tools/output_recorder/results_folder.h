#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULTS_FOLDER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULTS_FOLDER_H

// The recorder's folder of day files (names in day_file_names.h): every
// record goes as one CSV line (result_csv.h) into the file of its plant day,
// the local date in the process's zone (TZ), as the service's daily files.
//
// - The day in progress is a plain ".csv" that grows while records come
//   (readable meanwhile); a restart on the same day appends to it.
// - The first record of a later day finishes the day before: its file
//   becomes ".csv.gz" (day_file_finisher.h) on a worker thread of lower
//   priority (day_finish_worker.h) while records go on into the new day's
//   file, and so does any plain file of an earlier day left by a crash or by
//   a recorder that was not running at midnight.
// - Which day a record goes into is the service's own day rule
//   (service/report/day_rule.h): a record of another date than the day in
//   progress (a late record, a producer clock off by years) goes into no day
//   file and counts for no retention until records confirm its date. The
//   records of a run of such records are kept in a side file of its own,
//   "held_results_<time_sec of its first>.csv" (the CSV of the day files,
//   written like them, a record before the next is received), so that none
//   is lost even at a SIGKILL; when records confirm a date, those of them in
//   the side file move into that date's file (written there first, then cut
//   from the side file, which goes when nothing else is left in it). One
//   line says when such a run starts, another at least an hour apart while
//   it lasts, and one when records confirm a date. A restarted recorder goes
//   on with the rule's state of its last life (day_rule_resume.h).
// - A result whose time stamp the day in progress's file or the side file of
//   the run of held records already holds (a restarted monitor sends its
//   last result again) is not written twice.
// - A finished day that receives records again (the first record after a
//   start belongs to it) is brought back as its plain file first.
// - With keepDays > 0, once the worker has finished a day only the files of
//   the last keepDays days (counting the day in progress, a confirmed day)
//   are kept: older finished files are removed if they are its own
//   (own_day_file.h: its user, its header), never by their name alone, and
//   never a side file.
// - Only its own plain files of earlier days are finished. An entry at the
//   day in progress's names that is not its own (a FIFO, a link, another
//   table, another user's file) is set aside as "<name>.asideN" with a line,
//   and the day is written all the same.
// - One recorder per folder: the folder is locked (flock) while it is open.
// - A disk that refuses lines (full, over quota, failing: IsSpaceRefusal)
//   costs no record: the lines not written and the records that come after
//   them wait in memory (record_backlog.h, bounded), said once on err; every
//   kRetrySeconds writeHeld() tries again, and once the disk takes lines the
//   records go through the day rule in the order they came, into the files
//   of their plant days, said in one line. Records beyond the bound are lost
//   and said: once when it is passed, then with their count and the first
//   and last time once space returns or at the end.

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/folder_lock.h"
#include "records/kelvo_output.h"
#include "service/report/day_rule.h"
#include "tools/output_recorder/csv_appender.h"
#include "tools/output_recorder/day_finish_worker.h"
#include "tools/output_recorder/record_backlog.h"
#include "tools/output_recorder/result_time.h"

// How often the recorder tries the disk again while it holds records.
constexpr double kRetrySeconds = 5;

class CResultsFolder {
public:
    // Notices (a day finished, a file cut back, records held out of the day
    // files, files removed by retention) go to out, failures that do not
    // stop recording to err. monotonic (seconds) spaces the reminders of a
    // run of held records and the tries of a refusing disk; empty:
    // CLOCK_MONOTONIC. write: the files' write(2) (csv_appender.h). At most
    // mostHeld records wait in memory for a refusing disk.
    CResultsFolder(std::ostream& out, std::ostream& err, std::function<double()> monotonic = {}, WriteCall write = {},
                   std::size_t mostHeld = kMostHeldRecords);
    ~CResultsFolder();
    CResultsFolder(const CResultsFolder&) = delete;
    CResultsFolder& operator=(const CResultsFolder&) = delete;

    // Creates the folder when missing (its parent must exist) and locks it.
    // False with error() set (and a folder it made removed again).
    bool open(const std::string& folder, int keepDays);
    // After open(), when the recorder is refused before it records (the
    // queue, the HTTP address): lets the folder go, and removes it if open()
    // made it and it is still empty and the same folder. Nothing else.
    void abandon();
    // Queues the record's line, switching days first when it begins a later
    // one or confirms another date; while the disk refuses lines, keeps the
    // record in memory instead. False with error() set when a file cannot be
    // opened or written for another reason.
    bool append(const CKelvoOutput& record);
    bool pending() const { return m_day.pending() || m_held.pending(); }
    // Writes the queued lines into the day's file and the side file; a
    // refusing disk starts the holding. False with error() set on any other
    // write error.
    bool flush();
    // While records are held: every kRetrySeconds, writes them if the disk
    // takes lines again. Cheap otherwise; the receiving loop calls it every
    // turn. False with error() set on a write error that is no refusal.
    bool writeHeld();
    // Tells what the worker finished since the last call (one line a day, or
    // why not) and removes the days retention no longer keeps. Cheap: the
    // receiving loop calls it every turn. Returns whether days are still
    // being finished.
    bool collectFinished();
    // Waits until every day waiting to be finished is (at the end of a run)
    // and closes the day in progress, which stays plain. Records held for a
    // refusing disk are tried once more; what is still refused is lost,
    // said on err.
    void close();

    const std::string& folder() const { return m_folder; }
    const std::string& error() const { return m_error; }
    // Results not written because the day in progress's file already holds
    // their time stamp (a restarted monitor sends its last result again).
    unsigned long long duplicates() const { return m_duplicates; }
    // Into day files and side files.
    unsigned long long recordsWritten() const { return m_day.linesWritten() + m_held.linesWritten(); }
    // Records waiting in memory for a refusing disk.
    unsigned long long recordsHeld() const;
    // Records lost in this life: beyond the bound, or still refused at close().
    unsigned long long recordsLost() const { return m_backlog.lostTotal() + m_lostAtClose; }

private:
    using Stamp = std::pair<int64_t, int64_t>;  // seconds, nanoseconds
    using StampedLine = std::pair<Stamp, std::string>;
    // What became of a step that writes: done, refused by the disk (nothing
    // of the record was taken: it is to be held and tried again), or failed.
    enum class Outcome { kDone, kRefused, kFailed };
    Outcome appendNow(const CKelvoOutput& record);
    Outcome hold(const CDayDecision& decision, const CKelvoOutput& record, const CResultTime& time,
                 const StampedLine& line);
    Outcome writePending();
    Outcome finishHeldRun();
    void startHolding();
    void keepHeld(const CKelvoOutput& record);
    bool drainHeld();
    void tellLoss();
    void readStamps();
    Outcome switchTo(const std::string& day);
    void bringBack(const std::string& day);
    void queueEarlierDays(const std::string& day);
    void dayFinished(const CDayFinishWorker::Outcome& outcome);
    void removeOldDays();
    // Whether the entry at a day file's name is this recorder's own
    // (own_day_file.h); a foreign one is told once.
    bool isOwn(const std::string& path, bool finished);
    // Renames a foreign entry at the day's name to "<name>.asideN", with a
    // line; false with error() set when it cannot be.
    bool setAsideIfForeign(const std::string& path, bool finished);
    std::string pathOf(const std::string& day, bool finished) const;

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_folder;
    CFolderLock m_lock;
    bool m_madeFolder = false;  // open() created it
    int m_keepDays = 0;
    std::string m_currentDay;
    CsvAppender m_day;
    CDayRuleState m_rule;
    std::vector<StampedLine> m_confirming;  // lines of the date being confirmed, also in the side file
    std::vector<StampedLine> m_heldAfter;   // other held lines in the side file after them
    std::size_t m_cutAt = 0;                // the side file's size before the first of m_confirming
    std::set<Stamp> m_stamps;               // time stamps of the day in progress's lines
    std::set<Stamp> m_heldStamps;           // and of the lines of the run of held records
    unsigned long long m_duplicates = 0;
    std::string m_heldPath;                 // side file of the run of held records; empty outside one
    CsvAppender m_held;
    bool m_heldRunEnds = false;             // the run is over once the day's lines are written
    bool m_heldRunConfirmed = false;        // and m_confirming moved into the day's file
    std::function<double()> m_monotonic;
    double m_lastHeldNotice = 0;
    unsigned long long m_heldRunLines = 0;  // lines of the run in its side file
    // A refusing disk: the records after the lines still queued.
    CRecordBacklog m_backlog;
    bool m_holding = false;
    double m_lastTry = 0;
    unsigned long long m_heldWritten = 0;  // records written since the holding began
    unsigned long long m_lostAtClose = 0;
    std::set<std::string> m_leftAlone;  // foreign entries already told
    // Last: its destructor stops the thread before the rest goes.
    CDayFinishWorker m_finisher;
    std::string m_error;
};

#endif
