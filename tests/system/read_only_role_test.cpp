// The read-only role with real users, laid out as the package lays it out
// (packaging/tmpfiles.conf, sysusers.conf, the units' UMask): the monitor and
// the recorder run as the monitor's user, which also feeds the input queue
// with input_player, and a report reader (group steamgen-readers only) reads
// every report and result file and can neither write them, nor make a file
// beside them, nor feed or drain a queue. A user of the monitor's group (the
// plant's producer and consumers) cannot read the reports either: the
// readers' group is the only way to them. Creating users needs root: without
// it the test says so and skips.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/queue_definition.h"
#include "support/plant_units.h"
#include "support/test_support.h"

namespace {

constexpr double kTimeout = 120.0;

// Users and groups made for the test and removed at its end: the names the
// package uses, with the test's process id, so that nothing of the host's
// is touched.
class TestAccounts {
public:
    TestAccounts()
    {
        const std::string id = std::to_string(getpid());
        monitor = "sgt" + id + "-mon";
        readers = "sgt" + id + "-read";
        reader = "sgt" + id + "-rdr";
        producer = "sgt" + id + "-prod";
        m_ready = run("groupadd " + readers) && run("useradd -M -s /usr/sbin/nologin -U " + monitor) &&
                  run("useradd -M -s /usr/sbin/nologin -U -G " + readers + " " + reader) &&
                  run("useradd -M -s /usr/sbin/nologin -U -G " + monitor + " " + producer);
    }
    ~TestAccounts()
    {
        for (const std::string& user : {producer, reader, monitor}) {
            run("userdel " + user);
        }
        run("groupdel " + readers);
    }
    bool ready() const { return m_ready; }
    // The package's names in a packaged file, as this test's.
    std::string own(const std::string& name) const
    {
        return name == "steamgen" ? monitor : name == "steamgen-readers" ? readers : name;
    }

    std::string monitor;   // user and group steamgen
    std::string readers;   // group steamgen-readers
    std::string reader;    // a report reader: group steamgen-readers
    std::string producer;  // a user of the queues: group steamgen

private:
    static bool run(const std::string& command)
    {
        ChildProcess process("/bin/sh", {"-c", command + " 2>&1"});
        return process.wait(kTimeout) && process.exitStatus() == 0;
    }
    bool m_ready = false;
};

// A shell command as the user; its exit status.
int ShellAs(const std::string& user, const std::string& command)
{
    ChildProcess shell("/usr/bin/setpriv", {"--reuid=" + user, "--regid=" + user, "--init-groups", "/bin/sh", "-c",
                                            command + " 2>/dev/null"});
    return shell.wait(kTimeout) ? shell.exitStatus() : -1;
}

TEST(ReadOnlyRole, AReportReaderReadsTheFilesAndCanWriteNeitherThemNorTheQueues)
{
    if (geteuid() != 0 || InstalledProgram("useradd").empty() || InstalledProgram("setpriv").empty()) {
        GTEST_SKIP() << "needs root and useradd/setpriv to create the monitor's, a producer's and a reader's users";
    }
    TestAccounts accounts;
    ASSERT_TRUE(accounts.ready()) << "useradd/groupadd failed";
    if (ShellAs(accounts.reader, "test -x " + ProgramPath("steamgen_service")) != 0) {
        GTEST_SKIP() << "the build folder cannot be entered by other users (a parent folder closed to them, "
                        "such as one made by mktemp -d): the accounts cannot run its programs";
    }
    ScopedQueueNames queues;
    TempDir scratch;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string state = scratch.file("steamgen");
    for (const PackagedFolder& folder : PackagedFolders(state)) {
        ASSERT_EQ(::mkdir(folder.path.c_str(), 0700), 0) << folder.path;
        const struct passwd* user = getpwnam(accounts.own(folder.user).c_str());
        const struct group* group = getgrnam(accounts.own(folder.group).c_str());
        ASSERT_TRUE(user != nullptr && group != nullptr) << folder.user << ":" << folder.group;
        ASSERT_EQ(chown(folder.path.c_str(), user->pw_uid, group->gr_gid), 0);
        ASSERT_EQ(chmod(folder.path.c_str(), folder.mode), 0);
    }
    const std::string archive = scratch.file("archive");
    ChildProcess synth(ProgramPath("archive_synth"),
                       {"--scenario", "compact", "--step", "10", "--output", archive});
    ASSERT_TRUE(synth.wait(kTimeout) && synth.exitStatus() == 0) << synth.output();
    ASSERT_EQ(chmod(archive.c_str(), 0755), 0);

    const RunAs monitor{accounts.monitor, accounts.monitor};
    std::unique_ptr<ChildProcess> service =
        StartUnit(CommandOfUnit("steamgen.service", state, {{"TZ", "UTC0"}}), monitor);
    ASSERT_TRUE(service->waitForOutput("Output_provider: mq_open success\n", kTimeout)) << service->output();
    std::unique_ptr<ChildProcess> recorder =
        StartUnit(CommandOfUnit("steamgen-recorder.service", state, {{"TZ", "UTC0"}, {"STEAMGEN_LISTEN", ""}}), monitor);
    ASSERT_TRUE(recorder->waitForOutput("recording", kTimeout)) << recorder->output();

    // The reader cannot feed the monitor, nor take its results.
    const std::vector<std::pair<std::string, std::string>> queueNames = {
        {kInputQueueEnvironment, queues.input()}, {kOutputQueueEnvironment, queues.output()}};
    std::unique_ptr<ChildProcess> intruder =
        StartAs({accounts.reader, accounts.reader}, ProgramPath("input_player"), {archive}, queueNames);
    ASSERT_TRUE(intruder->wait(kTimeout));
    EXPECT_EQ(intruder->exitStatus(), 1);
    EXPECT_NE(intruder->output().find("failed to open mq, error: Permission denied"), std::string::npos)
        << intruder->output();
    std::unique_ptr<ChildProcess> thief =
        StartAs({accounts.reader, accounts.reader}, ProgramPath("output_drain"), {}, queueNames);
    ASSERT_TRUE(thief->wait(kTimeout));
    EXPECT_NE(thief->output().find("Output_receiver: mq_open failed, errno: " + std::to_string(EACCES)),
              std::string::npos)
        << thief->output();
    EXPECT_TRUE(QueueExists(queues.input()));
    EXPECT_TRUE(QueueExists(queues.output()));

    std::unique_ptr<ChildProcess> player = StartAs(monitor, ProgramPath("input_player"), {archive}, queueNames);
    ASSERT_TRUE(player->wait(kTimeout));
    EXPECT_EQ(player->exitStatus(), 0) << player->output().substr(0, 2000);
    // The story runs from 23:10 to 00:20: the first day finished (gzip), the
    // second nearly all in.
    ASSERT_TRUE(WaitUntil([&] {
        return FileExists(state + "/results/results_2024-03-14.csv.gz") &&
               SplitLines(ReadFile(state + "/results/results_2024-03-15.csv")).size() >= 100;
    }, kTimeout)) << recorder->output();
    for (ChildProcess* program : {service.get(), recorder.get()}) {
        program->signal(SIGTERM);
        ASSERT_TRUE(program->wait(kTimeout));
    }

    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (const char* top : {"/reports", "/results"}) {
        folders.push_back(state + top);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(state + top)) {
            (entry.is_directory() ? folders : files).push_back(entry.path());
        }
    }
    ASSERT_GE(files.size(), 7u) << "results, and per day a report, a data file and a plot file";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ShellAs(accounts.reader, "cat '" + file + "' >/dev/null"), 0) << "a reader reads it";
        EXPECT_NE(ShellAs(accounts.reader, ": >> '" + file + "'"), 0) << "a reader cannot write it";
        EXPECT_NE(ShellAs(accounts.producer, "cat '" + file + "' >/dev/null"), 0) << "not for the queues' group";
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_gid, getgrnam(accounts.readers.c_str())->gr_gid);
    }
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ShellAs(accounts.reader, "ls '" + folder + "' >/dev/null"), 0) << "a reader lists it";
        EXPECT_NE(ShellAs(accounts.reader, ": > '" + folder + "/planted'"), 0) << "a reader cannot add to it";
        EXPECT_FALSE(FileExists(folder + "/planted"));
    }
    EXPECT_EQ(ShellAs(accounts.reader, "ls '" + state + "' >/dev/null"), 2) << "the monitor's own folder stays closed";
}

}  // namespace
