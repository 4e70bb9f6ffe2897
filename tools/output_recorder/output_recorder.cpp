/*
 * Runs the recorder as a single-threaded loop. It parses the command line, opens the results
 * folder, sets up the live monitor (optionally serving HTTP), then opens the output queue without
 * blocking. Each turn takes a batch of records and writes each line before the next receive. It
 * then finishes days, retries held records, re-checks the queue's name while idle, publishes
 * health figures, and waits in ppoll, the only place where SIGINT and SIGTERM can arrive. After a
 * stop, it drains the queue up to a bound, then flushes and closes. The exit status is taken from
 * the failure flags and the count of lost records.
 */
#include "tools/output_recorder/output_recorder.h"

#include <fcntl.h>
#include <getopt.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/alarm_episode.h"
#include "records/console_stream.h"
#include "records/program_options.h"
#include "records/queue_definition.h"
#include "tools/output_recorder/live_monitor.h"
#include "tools/output_recorder/results_folder.h"
#include "tools/output_recorder/unit_name.h"

namespace {

const char* const kPrefix = "output_recorder: ";

// Records taken from the queue before the loop looks at the clock and the
// signals again.
constexpr int kBatch = 64;
// After a stop signal the records already queued are taken; a sender that
// keeps on sending cannot hold the recorder beyond this many.
constexpr int kMostTakenAfterStop = 10 * kQueueMaxMessages;

// Written only by the signal handler and read by the loop after each ppoll. sig_atomic_t keeps
// that read and write whole.
volatile sig_atomic_t g_stopRequested = 0;

// C linkage for use as a sigaction handler. It only sets a flag, which is async-signal-safe.
extern "C" void RequestStop(int)
{
    g_stopRequested = 1;
}

// Monotonic time, so the interval between queue-name checks is not affected when the wall clock is
// set.
double Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// The whole manual of the program; help2man makes the man page from it.
const CProgramHelp kRecorderHelp = {
    "output_recorder",
    "[--keep-days N] [--listen ADDR:PORT] [--unit NAME] [--alarm-OPTION VALUE]... FOLDER",
    "Records the result records of steamgen_service into one CSV file per plant day.",
    "Receives the result records from the output queue in output_drain's place and writes one\n"
    "CSV line per record into FOLDER (created when missing), one file per plant day, the local\n"
    "date in the zone of TZ (the zone of the service's days):\n"
    "  results_YYYY-MM-DD.csv     the day in progress, growing, readable meanwhile\n"
    "  results_YYYY-MM-DD.csv.gz  a finished day, gzip-compressed (zcat and pandas read it)\n"
    "The first record of a later day finishes the day before (and any earlier day left\n"
    "unfinished); a restart on the same day goes on in its file. Days follow the service's\n"
    "day rule: a record of another date than the day in progress (a late record, a clock\n"
    "off by years) goes into no day file until three records in a row, each at most an hour\n"
    "after the one before, confirm its date (a record of the next day within the hour needs\n"
    "no confirmation). Each run of such records is kept in FOLDER/held_results_SEC.csv\n"
    "(SEC: the time_sec of its first), the columns of the day files, each written as it\n"
    "comes; the records that confirm a date move into its day file. Anything at a day's\n"
    "name that this recorder did not write (a FIFO, a link, another table, another user's\n"
    "file) is never appended to, finished or removed: at the day in progress's name it is\n"
    "renamed NAME.asideN (one line) and the day is written all the same.\n"
    "Columns: time_sec, time_nsec (the time stamp as sent), time_utc (ISO 8601 in UTC),\n"
    "time_local (ISO 8601, the plant's local time with its UTC offset), then per steam\n"
    "generator n and row r the record's fields (sgn_rowr_lateral_mm, ..., sgn_alarm). A\n"
    "double is always written as a double (0.0, never 0) in the shortest form that reads\n"
    "back to the same bits, a missing value is an empty field, flags are integers.\n"
    "Each line is written before the next record is taken, so even a SIGKILL loses at most\n"
    "the record in hand. A restart goes on with the day of the day file written last, as the\n"
    "day rule left it. While the disk refuses lines (full, over quota, an I/O error) the\n"
    "records wait in memory, at most 43200 (25.6 MB), said once; every 5 s it tries again and\n"
    "writes them, each into the file of its day, once the disk takes lines (one line); records\n"
    "beyond the bound are lost and said. SIGINT or SIGTERM ends it after the records already\n"
    "queued are written. A message that is not one whole result record ends the reception,\n"
    "as it ends output_drain's.\n"
    "While no record comes it checks every few seconds that the queue's name still\n"
    "leads to the queue it reads; a removed or replaced name is opened again (one\n"
    "line on standard error), so a restarted service is heard. So is a queue that\n"
    "others may write to since it was opened: one line, and the open refuses it as\n"
    "any open does (status 1). It removes the name only at the end of reception,\n"
    "and only when it created the queue itself.\n"
    "\n"
    "Alarm events: one line per change, in plant time with the zone's offset (TZ): a steam\n"
    "generator's lateral displacement, squeezing or rotation of a row beyond its permissible\n"
    "value (with value and limit) and back within it, a steam generator without result and\n"
    "with one again, a row flagged incorrect and correct again. On a terminal, a pipe or a\n"
    "file they are plain lines on standard output; under systemd each is a journal entry with\n"
    "its priority (warning: limit exceeded; notice: back; err: no result, row incorrect) and\n"
    "the fields STEAMGEN_EVENT, STEAMGEN_SG, STEAMGEN_ROW, STEAMGEN_QUANTITY, STEAMGEN_VALUE,\n"
    "STEAMGEN_LIMIT, STEAMGEN_UNIT, STEAMGEN_PLANT_TIME and STEAMGEN_TIME_SEC.\n"
    "An alarm is an episode as steamgen_review tells it, with the same options and defaults:\n"
    "raised once the value stayed beyond its limit for the on-delay, ended once it stayed\n"
    "back inside the limit by the deadband for the off-delay; its events carry the plant\n"
    "time of the episode's first step beyond and first step back. The per-step alarm flags\n"
    "of the records (sgn_alarm) are written as the service computed them.\n"
    "\n"
    "With --listen it serves over HTTP (GET and HEAD only): / a live page of the four steam\n"
    "generators (updated every second) with the alarms of the last 24 hours of plant time\n"
    "(onset, peak, return) and the trend of the last hour, /state.json and /history.json what\n"
    "the page shows, /metrics the live state in the Prometheus text format (values in meters,\n"
    "radians, degrees Celsius and seconds). The charts are drawn by dygraphs, served by the\n"
    "recorder from Debian's libjs-dygraphs. At start the alarm list and the trend come back\n"
    "from the newest two day files in FOLDER.\n"
    "\n"
    "Options:\n"
    "  --keep-days N  once a day is finished, keep only the files of the last N plant days\n"
    "                 (the day in progress included) and remove the older results_*.csv.gz\n"
    "                 that this recorder wrote (its user, its header line); nothing else\n"
    "                 in FOLDER (no held_results_*.csv) is ever removed (default: keep\n"
    "                 every day)\n"
    "  --listen ADDR:PORT\n"
    "                 serve HTTP on this address: an IPv4 address or an IPv6 address in\n"
    "                 brackets, e.g. 127.0.0.1:9471 (port 0: any free port; the line\n"
    "                 \"output_recorder: serving http://ADDR:PORT/\" names it); empty or\n"
    "                 absent: no HTTP\n"
    "  --unit NAME    the plant unit this recorder watches, one of a fleet: every series of\n"
    "                 /metrics carries the label unit=\"NAME\", the live page names it and\n"
    "                 every alarm event carries it (\"NAME: \" before the line, the journal\n"
    "                 field STEAMGEN_PLANT_UNIT). NAME: 1 to 64 letters, digits, '.', '_'\n"
    "                 or '-', beginning with a letter or a digit. Empty or absent: no unit\n"
    "                 label at all\n"
    STEAMGEN_ALARM_EPISODE_OPTIONS_HELP
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "  TZ                  the zone of the plant day and of the alarm events' plant time\n"
    "                      (default the host's)\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by a signal or reception ended, every line written\n"
    "  1  the queue or the folder could not be opened, the folder is in use by another\n"
    "     recorder, a write failed, records were lost to a disk that refused lines, or the\n"
    "     HTTP address could not be served\n"
    "  2  a bad command line (FOLDER naming a file, as the single results.csv of earlier\n"
    "     versions did, is one)\n",
};

// keepDays 0 (the default) means every day is kept; the parser only accepts 1..100000, so 0 can
// only come from the default.
struct CRecorderOptions {
    std::string folder;
    CAlarmEpisodeSettings alarms = kDefaultAlarmEpisodeSettings;
    int keepDays = 0;
    std::string listen;  // empty: no HTTP
    std::string unit;    // empty: none named
};

// A path that names a file, or a new one ending in ".csv": the command line
// of the recorder that kept a single results.csv. Refused rather than taken
// for a folder of that name.
bool NamesAFile(const std::string& path)
{
    // An existing path names a file unless it is a directory. A missing path counts as a file only
    // if it ends in ".csv": "out/results.csv" is refused, but "out" is accepted and created later.
    // A stat failure for any other reason also falls through to the suffix test.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return !S_ISDIR(status.st_mode);
    }
    const std::string csv = ".csv";
    return path.size() >= csv.size() && path.compare(path.size() - csv.size(), csv.size(), csv) == 0;
}

// Parses the command line; returns -1 to go on with options set, else the
// exit status.
int ParseOptions(int argc, char** argv, CRecorderOptions& options, std::ostream& out, std::ostream& err)
{
    // Codes start at 1000 so they cannot clash with short option characters. The alarm options
    // take consecutive codes kOptionAlarm + index, which the range check below relies on.
    enum : int { kOptionVersion = 1000, kOptionKeepDays, kOptionListen, kOptionUnit, kOptionAlarm };
    static const struct option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {"keep-days", required_argument, nullptr, kOptionKeepDays},
        {"listen", required_argument, nullptr, kOptionListen},
        {"unit", required_argument, nullptr, kOptionUnit},
        {kAlarmEpisodeOptionNames[kAlarmDeadband], required_argument, nullptr, kOptionAlarm + kAlarmDeadband},
        {kAlarmEpisodeOptionNames[kAlarmOnDelay], required_argument, nullptr, kOptionAlarm + kAlarmOnDelay},
        {kAlarmEpisodeOptionNames[kAlarmOffDelay], required_argument, nullptr, kOptionAlarm + kAlarmOffDelay},
        {nullptr, 0, nullptr, 0},
    };
    // Setting optind to 0 makes glibc's getopt start a fresh scan, so parsing can run again in the
    // same process. opterr 0 silences getopt's own messages in favour of PrintUsageError.
    optind = 0;
    opterr = 0;
    for (;;) {
        // The leading '+' stops parsing at the first operand, so anything after the folder counts
        // as another operand and is refused as "one folder only".
        const int option = getopt_long(argc, argv, "+h", longOptions, nullptr);
        if (option == -1) {
            break;
        }
        if (option == 'h') {
            PrintHelp(kRecorderHelp, out);
            return kRecorderSuccess;
        }
        if (option == kOptionVersion) {
            PrintVersion(kRecorderHelp.name, out);
            return kRecorderSuccess;
        }
        if (option == kOptionKeepDays) {
            char* end = nullptr;
            errno = 0;
            const long days = std::strtol(optarg, &end, 10);
            // The value is refused on overflow (errno), on no digits, on trailing characters, or
            // outside 1..100000: "7d", "" and "0" are all rejected.
            if (errno != 0 || end == optarg || *end != '\0' || days < 1 || days > 100000) {
                PrintUsageError(kRecorderHelp.name,
                                (std::string("bad number of days ") + optarg + " (want 1..100000)").c_str(), err);
                return kRecorderUsage;
            }
            options.keepDays = static_cast<int>(days);
            continue;
        }
        if (option == kOptionListen) {
            std::string host;
            int port = 0;
            std::string error;
            // An empty value means no HTTP and is not parsed. A non-empty one is parsed here only
            // to check it, so a bad address is a usage error (status 2); host and port are
            // discarded and start() parses the text again.
            if (*optarg != '\0' && !ParseListenAddress(optarg, host, port, error)) {
                PrintUsageError(kRecorderHelp.name, error.c_str(), err);
                return kRecorderUsage;
            }
            options.listen = optarg;
            continue;
        }
        if (option == kOptionUnit) {
            // As with --listen, an empty name is accepted and means no unit label; only a
            // non-empty name is checked.
            if (*optarg != '\0' && !IsValidUnitName(optarg)) {
                PrintUsageError(kRecorderHelp.name,
                                (std::string("bad unit name '") + optarg +
                                 "' (want 1 to 64 letters, digits, '.', '_' or '-', beginning with a letter or a digit)")
                                    .c_str(),
                                err);
                return kRecorderUsage;
            }
            options.unit = optarg;
            continue;
        }
        if (option >= kOptionAlarm && option < kOptionAlarm + kAlarmEpisodeOptionCount) {
            std::string error;
            if (!SetAlarmEpisodeOption(static_cast<AlarmEpisodeOption>(option - kOptionAlarm), optarg, options.alarms,
                                       error)) {
                PrintUsageError(kRecorderHelp.name, error.c_str(), err);
                return kRecorderUsage;
            }
            continue;
        }
        // argv[optind - 1] is the word getopt has just rejected. A '?' whose optopt is a
        // value-taking option's code means that option's value was missing; any other case is an
        // unknown option.
        const std::string word = argv[optind - 1];
        PrintUsageError(kRecorderHelp.name,
                        ((option == ':' || (option == '?' && optopt >= kOptionKeepDays))
                             ? "missing value for " + word
                             : "unknown option " + word)
                            .c_str(),
                        err);
        return kRecorderUsage;
    }
    // Exactly one operand must be left: the folder.
    if (argc - optind != 1) {
        PrintUsageError(kRecorderHelp.name, argc - optind == 0 ? "no folder given" : "one folder only", err);
        return kRecorderUsage;
    }
    options.folder = argv[optind];
    if (NamesAFile(options.folder)) {
        PrintUsageError(kRecorderHelp.name,
                        (options.folder + " names a file: results are kept one file per plant day in a folder "
                                          "(output_recorder FOLDER)")
                            .c_str(),
                        err);
        return kRecorderUsage;
    }
    // -1 tells OutputRecorderMain to go on and record, since every exit status is 0 or more.
    return -1;
}

// SIGINT and SIGTERM set the stop flag; they stay blocked except inside the
// ppoll of the loop (waitMask), so that none is lost between a look at the
// flag and the wait.
void InstallSignals(sigset_t& waitMask)
{
    // sigprocmask blocks both signals and stores the previous mask in waitMask. Both are then
    // removed from waitMask, so ppoll unblocks them for the wait alone. A signal sent while the
    // loop is busy stays pending and interrupts the next ppoll instead of being lost.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    // A file size limit (LimitFSIZE=) is a write error like a full disk.
    signal(SIGXFSZ, SIG_IGN);
}

enum class BatchEnd { QueueEmpty, MoreWaiting, ReceptionEnded };

// Takes up to `most` records from the queue into the live state and the day
// files. Each record's line is written (write(2), into the page cache) before
// the next receive, so a SIGKILL loses no record taken from the queue but
// the one in hand. ReceptionEnded with an empty reason: a day file could not
// be opened or written.
BatchEnd TakeRecords(mqd_t queue, CResultsFolder& results, CLiveMonitor& live, int most, int& taken,
                     std::string& reason)
{
    for (int i = 0; i < most; ++i) {
        CKelvoOutput record;
        // The message is received straight into the record's bytes. Only a message of exactly
        // sizeof(CKelvoOutput) counts as a record.
        const ssize_t size = mq_receive(queue, reinterpret_cast<char*>(&record), sizeof(record), nullptr);
        if (size == static_cast<ssize_t>(sizeof(record))) {
            // The live state takes the record before it is written, so alarm events and the page
            // follow it even when the write then fails. A failed append or flush returns with
            // reason empty, which Record reads as a write failure.
            live.take(record);
            if (!results.append(record) || !results.flush()) {
                return BatchEnd::ReceptionEnded;
            }
            ++taken;
            continue;
        }
        // The queue is opened O_NONBLOCK, so EAGAIN means it is empty.
        if (size < 0 && errno == EAGAIN) {
            return BatchEnd::QueueEmpty;
        }
        // An interrupted receive is retried, but it still uses one of the `most` turns.
        if (size < 0 && errno == EINTR) {
            continue;
        }
        // As for output_drain: anything but a whole record ends the reception.
        reason = size < 0 ? std::string("mq_receive failed: ") + std::strerror(errno)
                          : "a message of " + std::to_string(size) + " bytes is not an output record";
        return BatchEnd::ReceptionEnded;
    }
    // All `most` receives returned records, so more may be waiting; the caller then polls without
    // sleeping.
    return BatchEnd::MoreWaiting;
}

long WaitingMessages(mqd_t queue)
{
    struct mq_attr attributes {};
    // A failed mq_getattr reports 0 waiting rather than an error.
    return mq_getattr(queue, &attributes) == 0 ? attributes.mq_curmsgs : 0;
}

void FlushConsole()
{
    // There may be no installed console, for instance when OutputRecorderMain runs without main's
    // ScopedStandardConsole, so null is checked.
    ScopedStandardConsole* console = InstalledConsole();
    if (console != nullptr) {
        console->flushAvailable();
    }
}

// While the queue is quiet: a name that no longer leads to the queue held
// (removed, or made anew by a restarted service or consumer) is opened again,
// so that the results of the next service reach this recorder; so is a queue
// no longer trusted (made writable by others since it was opened), which the
// open refuses unless it is trusted again. False when the name cannot be
// opened again (errno set).
bool FollowQueueName(mqd_t& queue, bool& created, const std::string& name, std::ostream& err)
{
    const QueueNameState state = CheckQueueName(queue, name);
    // kUnknown leaves the queue held as is; only a change that is actually detected causes a
    // reopen.
    if (state == QueueNameState::kSame || state == QueueNameState::kUnknown) {
        return true;
    }
    err << kPrefix << QueueNameChange(name, state) << ", opening the name again" << std::endl;
    // The old descriptor is closed first. If the reopen fails, queue becomes -1, which Record
    // checks before CloseQueue. created is overwritten, so the removal at the end concerns the
    // queue that was opened last.
    mq_close(queue);
    queue = OpenOutputQueue(O_RDONLY | O_NONBLOCK, &created);
    return queue != static_cast<mqd_t>(-1);
}

int Record(const CRecorderOptions& options, std::ostream& out, std::ostream& err)
{
    sigset_t waitMask;
    // Signals are set up before any HTTP thread exists. CivetWeb's threads inherit the blocked
    // mask, so SIGINT and SIGTERM are delivered to this thread's ppoll.
    InstallSignals(waitMask);

    CResultsFolder results(out, err);
    if (!results.open(options.folder, options.keepDays)) {
        err << kPrefix << results.error() << std::endl;
        return kRecorderFailure;
    }
    CLiveMonitor live(out, IsJournalStream(STDOUT_FILENO), options.unit, options.alarms);
    // The alarm list and the trend are restored from the day files before serving starts, so the
    // first page request already shows them.
    live.replayDayFiles(options.folder);
    std::string listenError;
    if (!options.listen.empty() && !live.serve(options.listen, listenError)) {
        // On these early failures the folder is given up with abandon() rather than close(), and
        // the status is 1.
        results.abandon();
        err << kPrefix << listenError << std::endl;
        return kRecorderFailure;
    }
    const std::string queueName = OutputQueueName();
    bool created = false;
    mqd_t queue = OpenOutputQueue(O_RDONLY | O_NONBLOCK, &created);
    if (queue == static_cast<mqd_t>(-1)) {
        // errno is saved before abandon() and the stream output can change it.
        const int error = errno;
        results.abandon();
        err << kPrefix << "cannot open the output queue " << queueName << ": " << std::strerror(error) << std::endl;
        return kRecorderFailure;
    }
    out << kPrefix << "recording " << queueName << " into " << options.folder << std::endl;
    if (live.server() != nullptr) {
        out << kPrefix << "serving http://" << live.server()->address() << "/" << std::endl;
    }

    // Each turn: take what waits (each line written as it is taken), tell
    // the days the worker finished, then wait for more or a signal.
    bool stopping = false;
    bool writeFailed = false;
    bool openFailed = false;
    int openError = 0;
    int takenAfterStop = 0;
    int taken = 0;
    std::string receptionEnd;
    double lastNameCheck = Now();
    for (;;) {
        // taken is cumulative; its value before the batch gives how many this batch added.
        const int before = taken;
        const BatchEnd batch = TakeRecords(queue, results, live, kBatch, taken, receptionEnd);
        // ReceptionEnded with no reason is a failed day-file write; stop at once and report it.
        if (batch == BatchEnd::ReceptionEnded && receptionEnd.empty()) {
            writeFailed = true;
            break;
        }
        // Counted only for batches that start after the stop flag was seen, since stopping is set
        // after ppoll.
        if (stopping) {
            takenAfterStop += taken - before;
        }
        // The cap is checked after each batch, so up to kBatch − 1 records beyond
        // kMostTakenAfterStop may be taken.
        if (batch == BatchEnd::ReceptionEnded ||
            (stopping && (batch == BatchEnd::QueueEmpty || takenAfterStop >= kMostTakenAfterStop))) {
            break;
        }
        results.collectFinished();
        // Retries the records held in memory for a disk that refused lines. A false return is a
        // write failure and ends the loop.
        if (!results.writeHeld()) {
            writeFailed = true;
            break;
        }
        // The name is checked only while idle, never while stopping, and at most once every
        // kQueueNameCheckSeconds on the monotonic clock.
        if (batch == BatchEnd::QueueEmpty && !stopping && Now() - lastNameCheck >= kQueueNameCheckSeconds) {
            lastNameCheck = Now();
            if (!FollowQueueName(queue, created, queueName, err)) {
                openFailed = true;
                openError = errno;
                break;
            }
        }
        // Health figures are handed to the live state once per turn, so the page and scrapes see
        // them after every batch, or about once a second while idle.
        live.publish(results.recordsWritten(), results.duplicates(), WaitingMessages(queue), results.recordsHeld(),
                     results.recordsLost());
        FlushConsole();
        // The wait is one second when the queue was empty and zero when more were waiting, so a
        // busy queue is only checked for signals. waitMask lets the stop signals in during the
        // wait alone.
        struct pollfd readable {queue, POLLIN, 0};
        struct timespec wait {};
        wait.tv_sec = batch == BatchEnd::QueueEmpty ? 1 : 0;
        ppoll(&readable, 1, &wait, &waitMask);
        // Once set, stopping stays set; the loop goes on until the queue is drained or the cap is
        // reached.
        stopping = stopping || g_stopRequested != 0;
    }
    // Anything still unwritten is flushed, unless a write has already failed, so the first error
    // stays the one reported.
    if (results.pending() && !writeFailed && !results.flush()) {
        writeFailed = true;
    }
    results.close();
    // queue can be -1 here only after a failed reopen in FollowQueueName.
    if (queue != static_cast<mqd_t>(-1)) {
        // The name goes only with the reception's end, and only when the
        // recorder made the queue: a queue the service made is the service's.
        CloseQueue(queue, queueName, created && !receptionEnd.empty());
    }
    // The errno saved when the reopen failed is reported here, after the folder and queue are
    // closed.
    if (openFailed) {
        err << kPrefix << "cannot open the output queue " << queueName << ": " << std::strerror(openError) << std::endl;
        return kRecorderFailure;
    }

    // The count says how many records reached the files before the failure.
    if (writeFailed) {
        err << kPrefix << results.error() << " (" << results.recordsWritten() << " records written before)"
            << std::endl;
        return kRecorderFailure;
    }
    // The end of reception is told on standard output; by itself it does not make the status a
    // failure.
    if (!receptionEnd.empty()) {
        out << kPrefix << "reception ended: " << receptionEnd << std::endl;
    }
    out << kPrefix << results.recordsWritten() << " records written to " << options.folder << std::endl;
    // Every loss was said as it happened.
    return results.recordsLost() == 0 ? kRecorderSuccess : kRecorderFailure;
}

}  // namespace

// A status of 0 or more (help, version or a usage error) is returned without recording; -1 goes on
// to Record.
int OutputRecorderMain(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    CRecorderOptions options;
    const int status = ParseOptions(argc, argv, options, out, err);
    if (status >= 0) {
        return status;
    }
    return Record(options, out, err);
}
