#include "tools/output_recorder/output_recorder.h"

#include <fcntl.h>
#include <getopt.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "records/program_options.h"
#include "records/queue_definition.h"
#include "tools/output_recorder/csv_appender.h"
#include "tools/output_recorder/result_csv.h"

namespace {

const char* const kPrefix = "output_recorder: ";

// Records taken from the queue before the loop looks at the clock and the
// signals again.
constexpr int kBatch = 64;
// Lines wait at most this long before they are written.
constexpr double kLongestWait = 1.0;
// After a stop signal the records already queued are taken; a sender that
// keeps on sending cannot hold the recorder beyond this many.
constexpr int kMostTakenAfterStop = 10 * kQueueMaxMessages;

volatile sig_atomic_t g_stopRequested = 0;

extern "C" void RequestStop(int)
{
    g_stopRequested = 1;
}

double Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// The whole manual of the program; help2man makes the man page from it.
const CProgramHelp kRecorderHelp = {
    "output_recorder",
    "CSV_FILE",
    "Records the result records of steamgen_service into a CSV file.",
    "Receives the result records from the output queue in output_drain's place and appends one\n"
    "CSV line per record to CSV_FILE, with a header line first when the file is new or empty.\n"
    "Columns: time_sec, time_nsec, time_utc (the time stamp in UTC), then per steam generator\n"
    "n and row r the record's fields (sgn_rowr_lateral_mm, ..., sgn_alarm); a missing value\n"
    "is an empty field, doubles have 17 significant digits.\n"
    "Lines are written whenever the queue is empty and at least once a second. SIGINT or\n"
    "SIGTERM ends it after the records already queued are written. A message that is not one\n"
    "whole result record ends the reception, as it ends output_drain's.\n"
    "While no record comes it checks every few seconds that the queue's name still\n"
    "leads to the queue it reads; a removed or replaced name is opened again (one\n"
    "line on standard error), so a restarted service is heard. It removes the name\n"
    "only at the end of reception, and only when it created the queue itself.\n"
    "\n"
    "Options:\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by a signal or reception ended, every line written\n"
    "  1  the queue or the file could not be opened, the file holds another table, or a\n"
    "     write failed\n"
    "  2  a bad command line\n",
};

// Parses the command line; returns -1 to go on with path set, else the exit
// status.
int ParseOptions(int argc, char** argv, std::string& path, std::ostream& out, std::ostream& err)
{
    enum : int { kOptionVersion = 1000 };
    static const struct option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;
    opterr = 0;
    for (;;) {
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
        PrintUsageError(kRecorderHelp.name, (std::string("unknown option ") + argv[optind - 1]).c_str(), err);
        return kRecorderUsage;
    }
    if (argc - optind != 1) {
        PrintUsageError(kRecorderHelp.name, argc - optind == 0 ? "no CSV file given" : "one CSV file only", err);
        return kRecorderUsage;
    }
    path = argv[optind];
    return -1;
}

// SIGINT and SIGTERM set the stop flag; they stay blocked except inside the
// ppoll of the loop (waitMask), so that none is lost between a look at the
// flag and the wait.
void InstallSignals(sigset_t& waitMask)
{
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
    signal(SIGPIPE, SIG_IGN);
}

enum class BatchEnd { QueueEmpty, MoreWaiting, ReceptionEnded };

// Takes up to `most` records from the queue into the CSV buffer.
BatchEnd TakeRecords(mqd_t queue, CsvAppender& csv, int most, int& taken, std::string& reason)
{
    for (int i = 0; i < most; ++i) {
        CKelvoOutput record;
        const ssize_t size = mq_receive(queue, reinterpret_cast<char*>(&record), sizeof(record), nullptr);
        if (size == static_cast<ssize_t>(sizeof(record))) {
            csv.append(ResultCsvLine(record));
            ++taken;
            continue;
        }
        if (size < 0 && errno == EAGAIN) {
            return BatchEnd::QueueEmpty;
        }
        if (size < 0 && errno == EINTR) {
            continue;
        }
        // As for output_drain: anything but a whole record ends the reception.
        reason = size < 0 ? std::string("mq_receive failed: ") + std::strerror(errno)
                          : "a message of " + std::to_string(size) + " bytes is not an output record";
        return BatchEnd::ReceptionEnded;
    }
    return BatchEnd::MoreWaiting;
}

// While the queue is quiet: a name that no longer leads to the queue held
// (removed, or made anew by a restarted service or consumer) is opened again,
// so that the results of the next service reach this recorder. False when
// the name cannot be opened again (errno set).
bool FollowQueueName(mqd_t& queue, bool& created, const std::string& name, std::ostream& err)
{
    const QueueNameState state = CheckQueueName(queue, name);
    if (state == QueueNameState::kSame || state == QueueNameState::kUnknown) {
        return true;
    }
    err << kPrefix << QueueNameChange(name, state) << ", opening the name again" << std::endl;
    mq_close(queue);
    queue = OpenOutputQueue(O_RDONLY | O_NONBLOCK, &created);
    return queue != static_cast<mqd_t>(-1);
}

int Record(const std::string& path, std::ostream& out, std::ostream& err)
{
    sigset_t waitMask;
    InstallSignals(waitMask);

    CsvAppender csv;
    if (!csv.open(path, ResultCsvHeader())) {
        err << kPrefix << csv.error() << std::endl;
        return kRecorderFailure;
    }
    const std::string queueName = OutputQueueName();
    bool created = false;
    mqd_t queue = OpenOutputQueue(O_RDONLY | O_NONBLOCK, &created);
    if (queue == static_cast<mqd_t>(-1)) {
        err << kPrefix << "cannot open the output queue " << queueName << ": " << std::strerror(errno) << std::endl;
        return kRecorderFailure;
    }
    out << kPrefix << "recording " << queueName << " into " << path << std::endl;

    // Each turn: take what waits, write when the queue is empty, a second
    // has passed or the end has come, then wait for more or a signal.
    bool stopping = false;
    bool writeFailed = false;
    bool openFailed = false;
    int openError = 0;
    int takenAfterStop = 0;
    int taken = 0;
    std::string receptionEnd;
    double lastWrite = Now();
    double lastNameCheck = Now();
    for (;;) {
        const int before = taken;
        const BatchEnd batch = TakeRecords(queue, csv, kBatch, taken, receptionEnd);
        if (stopping) {
            takenAfterStop += taken - before;
        }
        const bool ending = stopping || batch == BatchEnd::ReceptionEnded;
        if (csv.pending() &&
            (batch == BatchEnd::QueueEmpty || ending || Now() - lastWrite >= kLongestWait)) {
            if (!csv.flush()) {
                writeFailed = true;
                break;
            }
            lastWrite = Now();
        }
        if (batch == BatchEnd::ReceptionEnded ||
            (stopping && (batch == BatchEnd::QueueEmpty || takenAfterStop >= kMostTakenAfterStop))) {
            break;
        }
        if (batch == BatchEnd::QueueEmpty && !stopping && Now() - lastNameCheck >= kQueueNameCheckSeconds) {
            lastNameCheck = Now();
            if (!FollowQueueName(queue, created, queueName, err)) {
                openFailed = true;
                openError = errno;
                break;
            }
        }
        struct pollfd readable {queue, POLLIN, 0};
        struct timespec wait {};
        wait.tv_sec = batch == BatchEnd::QueueEmpty ? 1 : 0;
        ppoll(&readable, 1, &wait, &waitMask);
        stopping = stopping || g_stopRequested != 0;
    }
    if (csv.pending() && !writeFailed && !csv.flush()) {
        writeFailed = true;
    }
    csv.close();
    if (queue != static_cast<mqd_t>(-1)) {
        // The name goes only with the reception's end, and only when the
        // recorder made the queue: a queue the service made is the service's.
        CloseQueue(queue, queueName, created && !receptionEnd.empty());
    }
    if (openFailed) {
        err << kPrefix << "cannot open the output queue " << queueName << ": " << std::strerror(openError) << std::endl;
        return kRecorderFailure;
    }

    if (writeFailed) {
        err << kPrefix << csv.error() << " (" << csv.linesWritten() << " records written before)" << std::endl;
        return kRecorderFailure;
    }
    if (!receptionEnd.empty()) {
        out << kPrefix << "reception ended: " << receptionEnd << std::endl;
    }
    out << kPrefix << csv.linesWritten() << " records written to " << path << std::endl;
    return kRecorderSuccess;
}

}  // namespace

int OutputRecorderMain(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    std::string path;
    const int status = ParseOptions(argc, argv, path, out, err);
    if (status >= 0) {
        return status;
    }
    return Record(path, out, err);
}
