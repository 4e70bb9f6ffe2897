#include "tools/output_recorder/output_recorder.h"

#include <fcntl.h>
#include <getopt.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "records/console_stream.h"
#include "records/program_options.h"
#include "records/queue_definition.h"
#include "tools/output_recorder/csv_appender.h"
#include "tools/output_recorder/live_monitor.h"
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
    "[--listen ADDR:PORT] CSV_FILE",
    "Records the result records of steamgen_service into a CSV file.",
    "Receives the result records from the output queue in output_drain's place and appends one\n"
    "CSV line per record to CSV_FILE, with a header line first when the file is new or empty.\n"
    "Columns: time_sec, time_nsec, time_utc (the time stamp in UTC), then per steam generator\n"
    "n and row r the record's fields (sgn_rowr_lateral_mm, ..., sgn_alarm); a missing value\n"
    "is an empty field, doubles have 17 significant digits.\n"
    "Lines are written whenever the queue is empty and at least once a second. SIGINT or\n"
    "SIGTERM ends it after the records already queued are written. A message that is not one\n"
    "whole result record ends the reception, as it ends output_drain's.\n"
    "\n"
    "Alarm events: one line per change, in plant time with the zone's offset (TZ): a steam\n"
    "generator's lateral displacement, squeezing or rotation of a row beyond its permissible\n"
    "value (with value and limit) and back within it, a steam generator without result and\n"
    "with one again, a row flagged incorrect and correct again. On a terminal, a pipe or a\n"
    "file they are plain lines on standard output; under systemd each is a journal entry with\n"
    "its priority (warning: limit exceeded; notice: back; err: no result, row incorrect) and\n"
    "the fields STEAMGEN_EVENT, STEAMGEN_SG, STEAMGEN_ROW, STEAMGEN_QUANTITY, STEAMGEN_VALUE,\n"
    "STEAMGEN_LIMIT, STEAMGEN_UNIT, STEAMGEN_PLANT_TIME and STEAMGEN_TIME_SEC.\n"
    "\n"
    "With --listen it serves over HTTP (GET and HEAD only): / a live page of the four steam\n"
    "generators (updated every second), /state.json what the page shows, /metrics the live\n"
    "state in the Prometheus text format (values in meters, radians, degrees Celsius and\n"
    "seconds).\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT  serve HTTP on this address: an IPv4 address or an IPv6 address in\n"
    "                      brackets, e.g. 127.0.0.1:9471 (port 0: any free port; the line\n"
    "                      \"output_recorder: serving http://ADDR:PORT/\" names it); empty or\n"
    "                      absent: no HTTP\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "  TZ                  the plant's zone, for the plant time of the alarm events\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by a signal or reception ended, every line written\n"
    "  1  the queue or the file could not be opened, the file holds another table, a write\n"
    "     failed, or the HTTP address could not be served\n"
    "  2  a bad command line\n",
};

// Parses the command line; returns -1 to go on with path set, else the exit
// status.
int ParseOptions(int argc, char** argv, std::string& path, std::string& listen, std::ostream& out,
                 std::ostream& err)
{
    enum : int { kOptionVersion = 1000, kOptionListen };
    static const struct option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {"listen", required_argument, nullptr, kOptionListen},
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
        if (option == kOptionListen) {
            listen = optarg;
            continue;
        }
        const std::string bad = option == '?' && optopt == kOptionListen ? "--listen needs ADDR:PORT"
                                                                          : std::string("unknown option ") +
                                                                                argv[optind - 1];
        PrintUsageError(kRecorderHelp.name, bad.c_str(), err);
        return kRecorderUsage;
    }
    std::string listenError;
    std::string host;
    int port = 0;
    if (!listen.empty() && !ParseListenAddress(listen, host, port, listenError)) {
        PrintUsageError(kRecorderHelp.name, listenError.c_str(), err);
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

// Takes up to `most` records from the queue into the CSV buffer and the live
// state.
BatchEnd TakeRecords(mqd_t queue, CsvAppender& csv, CLiveMonitor& live, int most, int& taken, std::string& reason)
{
    for (int i = 0; i < most; ++i) {
        CKelvoOutput record;
        const ssize_t size = mq_receive(queue, reinterpret_cast<char*>(&record), sizeof(record), nullptr);
        if (size == static_cast<ssize_t>(sizeof(record))) {
            live.take(record);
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

long WaitingMessages(mqd_t queue)
{
    struct mq_attr attributes {};
    return mq_getattr(queue, &attributes) == 0 ? attributes.mq_curmsgs : 0;
}

void FlushConsole()
{
    ScopedStandardConsole* console = InstalledConsole();
    if (console != nullptr) {
        console->flushAvailable();
    }
}

int Record(const std::string& path, const std::string& listen, std::ostream& out, std::ostream& err)
{
    sigset_t waitMask;
    InstallSignals(waitMask);

    CsvAppender csv;
    if (!csv.open(path, ResultCsvHeader())) {
        err << kPrefix << csv.error() << std::endl;
        return kRecorderFailure;
    }
    CLiveMonitor live(out, IsJournalStream(STDOUT_FILENO));
    std::string listenError;
    if (!listen.empty() && !live.serve(listen, listenError)) {
        err << kPrefix << listenError << std::endl;
        return kRecorderFailure;
    }
    const std::string queueName = OutputQueueName();
    const mqd_t queue = OpenOutputQueue(O_RDONLY | O_NONBLOCK);
    if (queue == static_cast<mqd_t>(-1)) {
        err << kPrefix << "cannot open the output queue " << queueName << ": " << std::strerror(errno) << std::endl;
        return kRecorderFailure;
    }
    out << kPrefix << "recording " << queueName << " into " << path << std::endl;
    if (live.server() != nullptr) {
        out << kPrefix << "serving http://" << live.server()->address() << "/" << std::endl;
    }

    // Each turn: take what waits, write when the queue is empty, a second
    // has passed or the end has come, then wait for more or a signal.
    bool stopping = false;
    bool writeFailed = false;
    int takenAfterStop = 0;
    int taken = 0;
    std::string receptionEnd;
    double lastWrite = Now();
    for (;;) {
        const int before = taken;
        const BatchEnd batch = TakeRecords(queue, csv, live, kBatch, taken, receptionEnd);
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
        live.publish(csv.linesWritten(), WaitingMessages(queue));
        FlushConsole();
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
    mq_close(queue);

    if (writeFailed) {
        err << kPrefix << csv.error() << " (" << csv.linesWritten() << " records written before)" << std::endl;
        return kRecorderFailure;
    }
    if (!receptionEnd.empty()) {
        // The consumer end removes the queue's name when reception ends, as
        // output_drain does.
        mq_unlink(queueName.c_str());
        out << kPrefix << "reception ended: " << receptionEnd << std::endl;
    }
    out << kPrefix << csv.linesWritten() << " records written to " << path << std::endl;
    return kRecorderSuccess;
}

}  // namespace

int OutputRecorderMain(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    std::string path;
    std::string listen;
    const int status = ParseOptions(argc, argv, path, listen, out, err);
    if (status >= 0) {
        return status;
    }
    return Record(path, listen, out, err);
}
