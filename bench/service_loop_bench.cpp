#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "records/queue_definition.h"
#include "service/input_receiver.h"
#include "service/output_provider.h"
#include "service/service_runtime.h"

// What the service's loop and queue endpoints cost per record, without the
// computation: records of the real sizes relayed through two queues of the
// real depth, from a feeding process to a draining process, by
// - RawRelay: plain blocking mq_receive / mq_send, the floor any relay pays;
// - Endpoints: Input_receiver::read_input and Output_provider::send_output;
// - ServiceLoop: the whole RunService (signal handling, console, time stamp,
//   clock, module list, shutdown) with one module that does nothing.
// The feeder and the drain are processes of their own, so "loop_cpu" is the
// CPU time of the relaying process alone, per record; "per_record" is the
// wall time per record of the three processes together.
//
// System calls per record of the relaying process: run one relay under
// strace, whose -c without -f counts the relaying process only:
//   strace -c build/bench/service_loop_bench --once ServiceLoop 100000
// (also RawRelay or Endpoints) and divide the counts by the records.

namespace {

constexpr int kRecordsPerRun = 20000;

class NullModule : public CKelvoModule {
public:
    using CKelvoModule::CKelvoModule;
    int run(const CKelvoInput&, CKelvoOutput*) override { return kModuleStepDone; }
};

// Fresh queue names for this process, created before the feeder and the
// drain start, and removed at the end.
class BenchQueues {
public:
    BenchQueues()
    {
        const std::string suffix = std::to_string(getpid());
        setenv(kInputQueueEnvironment, ("/sgbench_in_" + suffix).c_str(), 1);
        setenv(kOutputQueueEnvironment, ("/sgbench_out_" + suffix).c_str(), 1);
        mq_close(OpenInputQueue(O_RDONLY));
        mq_close(OpenOutputQueue(O_RDONLY));
    }
    ~BenchQueues()
    {
        mq_unlink(InputQueueName().c_str());
        mq_unlink(OutputQueueName().c_str());
    }
};

// Sends records stamped 0..records-1, then, when asked, a short message that
// ends the service's loop.
pid_t StartFeeder(int records, bool endMarker)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const mqd_t queue = OpenInputQueue(O_WRONLY);
        CKelvoInput record{};
        for (int i = 0; i < records; ++i) {
            record.m_TimeStamp.tv_sec = 1700000000 + i;
            if (mq_send(queue, reinterpret_cast<const char*>(&record), sizeof record, 0) != 0) {
                _exit(1);
            }
        }
        const char end = 0;
        _exit(endMarker && mq_send(queue, &end, 1, 0) != 0 ? 1 : 0);
    }
    return pid;
}

pid_t StartDrain(int records)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const mqd_t queue = OpenOutputQueue(O_RDONLY);
        CKelvoOutput record{};
        for (int i = 0; i < records; ++i) {
            if (mq_receive(queue, reinterpret_cast<char*>(&record), sizeof record, nullptr) != sizeof record) {
                _exit(1);
            }
        }
        _exit(0);
    }
    return pid;
}

bool Succeeded(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RawRelay(int records)
{
    const mqd_t input = OpenInputQueue(O_RDONLY);
    const mqd_t output = OpenOutputQueue(O_WRONLY);
    CKelvoInput in{};
    CKelvoOutput out{};
    for (int i = 0; i < records; ++i) {
        mq_receive(input, reinterpret_cast<char*>(&in), sizeof in, nullptr);
        std::memcpy(&out.m_TimeStamp, &in.m_TimeStamp, sizeof out.m_TimeStamp);
        mq_send(output, reinterpret_cast<const char*>(&out), sizeof out, 0);
    }
    mq_close(input);
    mq_close(output);
}

void Endpoints(int records)
{
    Input_receiver receiver;
    Output_provider provider;
    receiver.prepare();
    provider.prepare();
    CKelvoInput in{};
    CKelvoOutput out{};
    for (int i = 0; i < records; ++i) {
        receiver.read_input(in);
        std::memcpy(&out.m_TimeStamp, &in.m_TimeStamp, sizeof out.m_TimeStamp);
        provider.send_output(out);
    }
}

void ServiceLoop(int)
{
    char folder[] = "/tmp/sgbench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return;
    }
    std::string program = "steamgen_service";
    char* argv[] = {&program[0], folder, nullptr};
    RunService(2, argv, [](std::vector<CKelvoModule*>& modules, const std::vector<std::string>& folders,
                           CReportManager* clock) { modules.push_back(new NullModule(folders, clock)); });
    rmdir(folder);
}

struct Relay {
    const char* name;
    void (*run)(int records);
    bool endMarker;     // the loop ends on a short message
    int sentPerRecord;  // the service does not send its first completed step
};

const Relay kRelays[] = {
    {"RawRelay", RawRelay, false, 0},
    {"Endpoints", Endpoints, false, 0},
    {"ServiceLoop", ServiceLoop, true, 1},
};

// One relay of records through fresh feeder and drain processes; false when
// a record went missing.
// The endpoints' console lines go to /dev/null meanwhile.
bool RunRelay(const Relay& relay, int records)
{
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const pid_t feeder = StartFeeder(records, relay.endMarker);
    const pid_t drain = StartDrain(records - relay.sentPerRecord);
    relay.run(records);
    const bool fed = Succeeded(feeder);
    const bool drained = Succeeded(drain);
    dup2(console, STDOUT_FILENO);
    close(console);
    close(null);
    return fed && drained;
}

double ProcessCpuSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_Relay(benchmark::State& state, const Relay& relay)
{
    BenchQueues queues;
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        if (!RunRelay(relay, kRecordsPerRun)) {
            state.SkipWithError("a record went missing");
            break;
        }
        cpu += ProcessCpuSeconds() - start;
    }
    const double records = static_cast<double>(state.iterations()) * kRecordsPerRun;
    state.SetItemsProcessed(static_cast<int64_t>(records));
    state.counters["per_record"] = benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["loop_cpu"] = benchmark::Counter(records > 0 ? cpu / records : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        for (const Relay& relay : kRelays) {
            if (relay.name == std::string(argv[2])) {
                BenchQueues queues;
                const int records = std::atoi(argv[3]);
                const bool complete = RunRelay(relay, records);
                std::fprintf(stderr, "%s: %d records%s\n", relay.name, records, complete ? "" : ", some missing");
                return complete ? 0 : 1;
            }
        }
        std::fprintf(stderr, "usage: %s --once RawRelay|Endpoints|ServiceLoop RECORDS\n", argv[0]);
        return 2;
    }
    for (const Relay& relay : kRelays) {
        benchmark::RegisterBenchmark(relay.name, BM_Relay, relay)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
