#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_FINISH_WORKER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_FINISH_WORKER_H

// Finishes days (day_file_finisher.h) on a thread of its own at a lower
// scheduling priority, so that compressing a day (seconds of CPU) never
// holds up the thread that takes the records from the queue. The worker
// touches nothing but the files of the days it was given; what it did is
// collected by the owner's thread, which alone prints and decides what to
// do next (retention acts only on days the worker reported finished).

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDayFinishWorker {
public:
    struct Outcome {
        std::string day;
        std::string plainPath;
        bool started = false;  // false: the plain file could not even be opened
        bool done = false;     // the gzip file is in place and the plain file gone
        std::string error;
        std::size_t plainBytes = 0;
        std::size_t finishedBytes = 0;
        std::size_t droppedBytes = 0;
    };

    CDayFinishWorker() = default;
    // Stops at once: a day being finished is abandoned (its plain file stays,
    // no ".tmp" is left) and the days still waiting are left as they are.
    ~CDayFinishWorker();
    CDayFinishWorker(const CDayFinishWorker&) = delete;
    CDayFinishWorker& operator=(const CDayFinishWorker&) = delete;

    // Queues a day; the thread starts with the first one.
    void submit(const std::string& day, const std::string& plainPath, const std::string& finishedPath);
    // Whether the plain file is waiting or being finished.
    bool holds(const std::string& plainPath) const;
    // Days waiting, being finished, or finished and not yet collected.
    bool busy() const;
    // Moves what the worker did since the last call into outcomes.
    void collect(std::vector<Outcome>& outcomes);
    // Waits until every day submitted is finished (or failed).
    void drain();

private:
    struct Job {
        std::string day;
        std::string plainPath;
        std::string finishedPath;
    };
    void run();
    Outcome finish(const Job& job);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;  // the front one is being finished
    bool m_stop = false;
    std::vector<Outcome> m_outcomes;
    std::thread m_thread;
};

#endif
