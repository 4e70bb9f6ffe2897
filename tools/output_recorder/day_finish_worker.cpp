/*
 * Runs day-finishing jobs one at a time on a background thread that is started with the first
 * submit and lowers its own nice value. submit appends to a deque under the mutex. run waits on
 * the condition variable, copies the front job and unlocks while finish drives a CDayFileFinisher
 * in 1 MiB slices, then pops the job and keeps any outcome that failed or completed. Because the
 * front job leaves the deque only when it is done, holds and busy still see it during the work.
 * collect hands over the kept outcomes, drain waits for an empty deque, and the destructor stops
 * and joins.
 */
#include "tools/output_recorder/day_finish_worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tools/output_recorder/day_file_finisher.h"

namespace {

// Bytes compressed between two looks at the stop request.
constexpr std::size_t kSlice = 1 << 20;
// Nice increment of the worker: below the receiving thread, so that on a
// busy machine the records come first and a day is finished in the gaps.
constexpr int kNiceIncrement = 10;

void LowerThisThreadsPriority()
{
    // On Linux the nice value is per thread: PRIO_PROCESS with a thread id.
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    // getpriority may legitimately return -1, so only a cleared errno tells a real failure from
    // that value.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    // On success the nice value rises by 10, e.g. 0 becomes 10; on failure the priority is left as
    // it is.
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, thread, nice + kNiceIncrement);
    }
}

}  // namespace

CDayFinishWorker::~CDayFinishWorker()
{
    {
        // m_stop is set under the mutex so that both run's wait and finish's per-slice check see
        // it. Jobs still queued are not touched.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CDayFinishWorker::submit(const std::string& day, const std::string& plainPath, const std::string& finishedPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({day, plainPath, finishedPath});
        // The thread is created only once; after that it stays joinable until the destructor joins
        // it.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
    }
    m_changed.notify_all();
}

bool CDayFinishWorker::holds(const std::string& plainPath) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Job& job : m_jobs) {
        if (job.plainPath == plainPath) {
            return true;
        }
    }
    return false;
}

bool CDayFinishWorker::busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_jobs.empty() || !m_outcomes.empty();
}

void CDayFinishWorker::collect(std::vector<Outcome>& outcomes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Outcome& outcome : m_outcomes) {
        outcomes.push_back(std::move(outcome));
    }
    m_outcomes.clear();
}

void CDayFinishWorker::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // run notifies after every pop, which wakes this wait.
    m_changed.wait(lock, [this] { return m_jobs.empty(); });
}

void CDayFinishWorker::run()
{
    LowerThisThreadsPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) {
            return;
        }
        // The job is copied so that finish can work with the mutex released while submit keeps
        // appending.
        const Job job = m_jobs.front();
        lock.unlock();
        Outcome outcome = finish(job);
        lock.lock();
        // The job is popped only now, so holds reports the plain file as held during the whole
        // finish.
        m_jobs.pop_front();
        // An abandoned job returns a default Outcome with neither error nor done, so it is dropped
        // here.
        if (!outcome.error.empty() || outcome.done) {
            m_outcomes.push_back(std::move(outcome));
        }
        m_changed.notify_all();
    }
}

CDayFinishWorker::Outcome CDayFinishWorker::finish(const Job& job)
{
    Outcome outcome;
    outcome.day = job.day;
    outcome.plainPath = job.plainPath;
    CDayFileFinisher finisher;
    // If start fails, started stays false and only the finisher's error is reported.
    if (!finisher.start(job.plainPath, job.finishedPath)) {
        outcome.error = finisher.error();
        return outcome;
    }
    outcome.started = true;
    for (;;) {
        {
            // The stop flag is checked between slices, so the destructor waits for at most one
            // slice of compression.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) {
                // Abandoned by the finisher's destructor: the plain file stays.
                return Outcome{};
            }
        }
        const CDayFileFinisher::Progress progress = finisher.step(kSlice);
        if (progress == CDayFileFinisher::Progress::kWorking) {
            continue;
        }
        // Any result other than kWorking ends the job, but only kDone counts as done; the
        // finisher's error and byte counts are copied either way.
        outcome.done = progress == CDayFileFinisher::Progress::kDone;
        outcome.error = finisher.error();
        outcome.plainBytes = finisher.plainBytes();
        outcome.finishedBytes = finisher.finishedBytes();
        outcome.droppedBytes = finisher.droppedBytes();
        return outcome;
    }
}
