// The real steamgen_service killed with SIGKILL in the middle of a day, then
// started again on the same day, as a service manager with Restart=always
// does: the report and the data file the killed run left keep the state of at
// most an hour before the kill, the restart keeps every byte of them, and it
// takes up the killed run's state: its files hold the whole day again.

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/steamgen_review/data_file_reader.h"

namespace {

constexpr double kTimeout = 300.0;

// 2012-03-05 00:00:00 UTC; the service runs with TZ=UTC.
constexpr int64_t kDay5 = 1330905600;

// Every channel at steady hot conditions.
CKelvoInput SteadyRecord(int64_t seconds)
{
    CKelvoInput record{};
    record.m_TimeStamp.tv_sec = seconds;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        double value = 250.0;  // cold legs
        if (channel < kHotLegChannelStart) {
            value = 100.0;  // gauges
        } else if (channel < kPressureChannel) {
            value = 280.0;  // hot legs
        } else if (channel == kPressureChannel) {
            value = 160.0;
        } else if (channel < kColdLegChannelStart) {
            value = 0.0;  // pump gauges
        }
        record.m_values[channel] = value;
    }
    return record;
}

class CrashAndRestart : public ::testing::Test {
protected:
    CrashAndRestart()
        : input(OpenInputQueue(O_WRONLY)), output(OpenOutputQueue(O_RDONLY | O_NONBLOCK)), outDir(out.path())
    {
        EXPECT_NE(input, static_cast<mqd_t>(-1)) << std::strerror(errno);
        EXPECT_NE(output, static_cast<mqd_t>(-1)) << std::strerror(errno);
    }
    ~CrashAndRestart() override
    {
        mq_close(input);
        mq_close(output);
    }

    std::unique_ptr<ChildProcess> startService()
    {
        return std::unique_ptr<ChildProcess>(
            new ChildProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", workDir.path(),
                                         ProgramPath("steamgen_service"), outDir},
                             {{"TZ", "UTC"}}));
    }

    // Sends a record every 10 s from..to (seconds of day 5) and reads the
    // results, until the result of the last one came back: the service has
    // computed and filed everything sent.
    void replay(int from, int to, ChildProcess& service)
    {
        int64_t next = kDay5 + from;
        const int64_t last = kDay5 + to;
        int64_t lastResult = 0;
        const struct timespec deadline = DeadlineIn(kTimeout);
        while (lastResult != last) {
            ASSERT_TRUE(service.running()) << service.output();
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            ASSERT_LT(now.tv_sec, deadline.tv_sec) << "the service stopped answering";
            if (next <= last) {
                const CKelvoInput record = SteadyRecord(next);
                const struct timespec wait = DeadlineIn(0.05);
                if (mq_timedsend(input, reinterpret_cast<const char*>(&record), sizeof record, 0, &wait) == 0) {
                    next += 10;
                } else {
                    ASSERT_EQ(errno, ETIMEDOUT) << std::strerror(errno);
                }
            }
            CKelvoOutput result;
            while (mq_receive(output, reinterpret_cast<char*>(&result), sizeof result, nullptr) ==
                   static_cast<ssize_t>(sizeof result)) {
                lastResult = result.m_TimeStamp.tv_sec;
            }
            if (next > last && lastResult != last) {
                struct timespec pause = {0, 10000000};
                nanosleep(&pause, nullptr);
            }
        }
    }

    std::string dayFile(const std::string& suffix) const
    {
        return suffix == ".sgplot" ? outDir + "/qrm2_2012_03_05.sgplot"
                                   : outDir + "/qrm2_2012_03/qrm2_2012_03_05" + suffix;
    }

    ScopedQueueNames queues;
    mqd_t input;
    mqd_t output;
    TempDir workDir;
    TempDir out;
    std::string outDir;
};

const std::vector<std::string> kSuffixes = {".sgplot", "_KelvoM.kel", "_KelvoM.dat"};

TEST_F(CrashAndRestart, SigkillCostsNothingAndTheRestartKeepsWhatTheKilledRunWrote)
{
    // 00:00 to 12:30, one record every 10 s: 360 records an hour.
    std::unique_ptr<ChildProcess> service = startService();
    replay(0, 45000, *service);
    service->signal(SIGKILL);
    ASSERT_TRUE(service->wait(kTimeout));
    EXPECT_EQ(service->exitStatus(), 128 + SIGKILL);

    std::vector<std::string> killed;
    for (const std::string& suffix : kSuffixes) {
        killed.push_back(ReadFile(dayFile(suffix)));
        EXPECT_FALSE(FileExists(dayFile(suffix) + ".tmp")) << suffix;
    }
    // The plot file has every minute up to the kill, and no trailer.
    EXPECT_NE(killed[0].find("t1;45000\n"), std::string::npos);
    EXPECT_EQ(killed[0].find("END\n"), std::string::npos);
    // The report and the data file are the 12:00 snapshot, whole.
    const std::string interim = "Промежуточный отчет по состоянию на 2012.03.05_12:00:00\n";
    ASSERT_GE(killed[1].size(), interim.size());
    EXPECT_EQ(killed[1].rfind("Отчет модуля перемещений:\n", 0), 0u);
    EXPECT_EQ(killed[1].substr(killed[1].size() - interim.size()), interim);
    EXPECT_NE(killed[1].find("20JEA40FG913_XQ01 (мин)\t2012.03.05_12:00:00\t\t"), std::string::npos);
    const DecodedDataFile data = DecodeDataFile(killed[2]);
    EXPECT_EQ(data.date, "05.03.2012");
    ASSERT_EQ(data.blocks.size(), 16u);
    EXPECT_EQ(data.blocks[0].records.front().time, 10);
    EXPECT_EQ(data.blocks[0].records.back().time, 43200);

    // Restarted at once: 12:30:10 to 13:00, then stopped as usual.
    service = startService();
    replay(45010, 46800, *service);
    service->signal(SIGTERM);
    ASSERT_TRUE(service->wait(kTimeout));
    EXPECT_EQ(service->exitStatus(), 1) << service->output();
    // The records since the last state come from the record log.
    EXPECT_NE(service->output().find("Resumed from the state of 2012.03.05_12:30:00, 10 s before this record; "),
              std::string::npos)
        << service->output();

    for (std::size_t i = 0; i < kSuffixes.size(); ++i) {
        SCOPED_TRACE(kSuffixes[i]);
        EXPECT_EQ(ReadFile(dayFile(kSuffixes[i]) + ".run1"), killed[i]);
        EXPECT_FALSE(FileExists(dayFile(kSuffixes[i]) + ".run2"));
    }
    // The day's files go on as if nothing had happened: the plot file holds
    // the killed run's minutes and then the new ones, the report and the data
    // file the whole day.
    const std::string plot = ReadFile(dayFile(".sgplot"));
    EXPECT_EQ(plot.compare(0, killed[0].size(), killed[0]), 0);
    EXPECT_EQ(plot.compare(killed[0].size(), 9, "t1;45060\n"), 0) << plot.substr(killed[0].size(), 40);
    EXPECT_EQ(plot.substr(plot.rfind("END\n")), "END\n" + outDir + "/qrm2_2012_03_05.sgplot\n");
    const std::string report = ReadFile(dayFile("_KelvoM.kel"));
    EXPECT_EQ(report.find("Промежуточный"), std::string::npos);
    EXPECT_NE(report.find("\t2012.03.05_13:00:00\t\t"), std::string::npos);
    const DecodedDataFile whole = DecodeDataFile(ReadFile(dayFile("_KelvoM.dat")));
    ASSERT_EQ(whole.blocks.size(), 16u);
    EXPECT_EQ(whole.blocks.at(0).records.front().time, 10);
    EXPECT_EQ(whole.blocks.at(0).records.back().time, 46800);
}

// Every record sent gives its result at least once, through a series of
// stops and kills at the moments a result is most at risk: a kill while the
// service waits for room in a full output queue (its step is computed and
// logged, its result not sent), an orderly stop on a full queue (the stop
// gives up its result after a bounded wait), a kill while idle, a kill
// before the life received anything. The consumer takes a time it already
// holds as a duplicate.
TEST_F(CrashAndRestart, EveryRecordGivesItsResultThroughASeriesOfStopsAndKills)
{
    std::map<int64_t, CKelvoOutput> results;
    int duplicates = 0;
    const auto take = [&] {
        CKelvoOutput result;
        while (mq_receive(output, reinterpret_cast<char*>(&result), sizeof result, nullptr) ==
               static_cast<ssize_t>(sizeof result)) {
            duplicates += results.count(result.m_TimeStamp.tv_sec) != 0 ? 1 : 0;
            results[result.m_TimeStamp.tv_sec] = result;
        }
    };
    // Sends the records from..to, every 10 s, as the queue takes them.
    int64_t next = kDay5;
    const auto sendUpTo = [&](int64_t last, bool reading, ChildProcess& service) {
        const struct timespec deadline = DeadlineIn(kTimeout);
        while (next <= last) {
            ASSERT_TRUE(service.running()) << service.output();
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            ASSERT_LT(now.tv_sec, deadline.tv_sec);
            const CKelvoInput record = SteadyRecord(next);
            const struct timespec wait = DeadlineIn(0.05);
            if (mq_timedsend(input, reinterpret_cast<const char*>(&record), sizeof record, 0, &wait) == 0) {
                next += 10;
            }
            if (reading) {
                take();
            }
        }
    };
    // Sends records until the service stands still: the input queue stays
    // full and the output queue is full, the service waiting for room.
    const auto fillUntilStuck = [&] {
        for (;;) {
            const CKelvoInput record = SteadyRecord(next);
            const struct timespec wait = DeadlineIn(0.2);
            if (mq_timedsend(input, reinterpret_cast<const char*>(&record), sizeof record, 0, &wait) == 0) {
                next += 10;
                continue;
            }
            struct mq_attr out {};
            mq_getattr(output, &out);
            if (out.mq_curmsgs == out.mq_maxmsg) {
                return;
            }
        }
    };
    const auto untilAnswered = [&](ChildProcess& service) {
        const struct timespec deadline = DeadlineIn(kTimeout);
        while (results.empty() || results.rbegin()->first != next - 10) {
            ASSERT_TRUE(service.running()) << service.output();
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            ASSERT_LT(now.tv_sec, deadline.tv_sec) << "the service stopped answering";
            take();
            struct timespec pause = {0, 10000000};
            nanosleep(&pause, nullptr);
        }
    };

    enum class End { kKillOnFullQueue, kStopOnFullQueue, kKillIdle, kKillAtOnce };
    // A kill in the start follows an idle kill: no record waits for it.
    const End ends[] = {End::kKillOnFullQueue, End::kStopOnFullQueue, End::kKillIdle,        End::kKillAtOnce,
                        End::kKillOnFullQueue, End::kKillOnFullQueue, End::kStopOnFullQueue, End::kKillIdle,
                        End::kKillAtOnce,      End::kKillOnFullQueue};
    int life = 0;
    std::string consoles;
    for (End end : ends) {
        SCOPED_TRACE(testing::Message() << "life " << ++life);
        std::unique_ptr<ChildProcess> service = startService();
        if (end == End::kKillAtOnce) {
            // It dies while it starts, before a record came: the next life
            // finds the queue as this one did. (A record taken from the
            // queue is safe once it is in a file, some microseconds later;
            // a kill in between is the one loss left, see the record log.)
            struct timespec pause = {0, static_cast<long>(life) * 3000000};
            nanosleep(&pause, nullptr);
            service->signal(SIGKILL);
        } else if (end == End::kKillIdle) {
            sendUpTo(next + 300, true, *service);
            untilAnswered(*service);
            service->signal(SIGKILL);
        } else {
            sendUpTo(next + 600, true, *service);
            fillUntilStuck();
            service->signal(end == End::kKillOnFullQueue ? SIGKILL : SIGTERM);
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(service->wait(kTimeout));
        consoles += "life " + std::to_string(life) + ", up to second " + std::to_string(next - 10 - kDay5) + ":\n" +
                    service->output();
        take();
    }
    std::unique_ptr<ChildProcess> service = startService();
    sendUpTo(next + 300, true, *service);
    untilAnswered(*service);
    service->signal(SIGTERM);
    ASSERT_TRUE(service->wait(kTimeout));
    take();

    // The first record prepares and sends nothing; every other has its
    // result.
    std::vector<int64_t> missing;
    for (int64_t time = kDay5 + 10; time < next; time += 10) {
        if (results.count(time) == 0) {
            missing.push_back(time - kDay5);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " results missing, the first at second " << missing.front()
                                 << "\n" << consoles;
    EXPECT_EQ(results.size(), static_cast<std::size_t>((next - kDay5) / 10 - 1));
    EXPECT_GT(duplicates, 0) << "a kill on a full queue gives a result again";
}

}  // namespace
