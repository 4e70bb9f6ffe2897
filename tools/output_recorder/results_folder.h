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
// - A record of a day earlier than the one in progress (a late record)
//   goes into the file of the day in progress, as the service keeps its
//   finished days closed; its own time columns say when it was.
// - A finished day that receives records again (the first record after a
//   start belongs to it) is brought back as its plain file first.
// - With keepDays > 0, once the worker has finished a day only the files of
//   the last keepDays days (counting the day in progress) are kept: older
//   finished files are removed if they are its own (own_day_file.h: its
//   user, its header), never by their name alone.
// - Only its own plain files of earlier days are finished. An entry at the
//   day in progress's names that is not its own (a FIFO, a link, another
//   table, another user's file) is set aside as "<name>.asideN" with a line,
//   and the day is written all the same.
// - One recorder per folder: the folder is locked (flock) while it is open.

#include <ostream>
#include <set>
#include <string>

#include "records/folder_lock.h"
#include "records/kelvo_output.h"
#include "tools/output_recorder/csv_appender.h"
#include "tools/output_recorder/day_finish_worker.h"

class CResultsFolder {
public:
    // Notices (a day finished, a file cut back, late records, files removed
    // by retention) go to out, failures that do not stop recording to err.
    CResultsFolder(std::ostream& out, std::ostream& err);
    ~CResultsFolder();
    CResultsFolder(const CResultsFolder&) = delete;
    CResultsFolder& operator=(const CResultsFolder&) = delete;

    // Creates the folder when missing (its parent must exist) and locks it.
    // False with error() set.
    bool open(const std::string& folder, int keepDays);
    // Queues the record's line, switching days first when it begins a later
    // one. False with error() set when the new day's file cannot be opened
    // or the old one's last lines cannot be written.
    bool append(const CKelvoOutput& record);
    bool pending() const { return m_day.pending(); }
    // Writes the queued lines into the day's file; false with error() set.
    bool flush();
    // Tells what the worker finished since the last call (one line a day, or
    // why not) and removes the days retention no longer keeps. Cheap: the
    // receiving loop calls it every turn. Returns whether days are still
    // being finished.
    bool collectFinished();
    // Waits until every day waiting to be finished is (at the end of a run)
    // and closes the day in progress, which stays plain.
    void close();

    const std::string& folder() const { return m_folder; }
    const std::string& error() const { return m_error; }
    unsigned long long recordsWritten() const { return m_day.linesWritten(); }

private:
    bool switchTo(const std::string& day);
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
    int m_keepDays = 0;
    std::string m_currentDay;
    CsvAppender m_day;
    bool m_lateRun = false;            // the last record was a late one
    std::set<std::string> m_leftAlone;  // foreign entries already told
    // Last: its destructor stops the thread before the rest goes.
    CDayFinishWorker m_finisher;
    std::string m_error;
};

#endif
