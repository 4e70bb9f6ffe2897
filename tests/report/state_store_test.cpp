#include "service/report/state_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/report/crc32c.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kLayout = 4;
// Room for the log's mark, as a record has.
constexpr std::size_t kEntry = 64;

std::string Entry(char fill)
{
    return std::string(kEntry, fill);
}

struct timespec Time(long seconds)
{
    struct timespec time {};
    time.tv_sec = 1700000000 + seconds;
    return time;
}

// A state file and its log in a scratch folder, on a file layer that faults
// can be put in front of. Console lines are collected per test.
class StateStoreTest : public ::testing::Test {
protected:
    StateStoreTest() { testing::internal::CaptureStdout(); }
    ~StateStoreTest() override
    {
        if (!m_consoleTaken) {
            testing::internal::GetCapturedStdout();
        }
    }
    std::string console()
    {
        m_consoleTaken = true;
        return testing::internal::GetCapturedStdout();
    }
    CStateStore store() { return CStateStore(fs, statePath, logPath, kLayout, kEntry); }

    TempDir dir;
    const std::string statePath = dir.file("state.bin");
    const std::string logPath = dir.file("state.log");
    FaultyFileSystem fs;
    bool m_consoleTaken = false;
};

// Every length and split against the bit-by-bit definition, by the
// processor's instruction and by tables: the eight-byte steps and the
// byte-wise tail must agree wherever they meet.
TEST(Crc32c, GivesTheCastagnoliChecksumOverAnyLengthAndAnySplit)
{
    const auto bitwise = [](const std::string& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
            }
        }
        return ~crc;
    };
    const std::string check = "123456789";
    EXPECT_EQ(Crc32c(check.data(), check.size()), 0xE3069283u);
    EXPECT_EQ(Crc32c(nullptr, 0), 0u);
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += static_cast<char>(i * 37 + 11);
    }
    for (auto checksum : {Crc32c, Crc32cByTables}) {
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            const std::string text = bytes.substr(0, size);
            ASSERT_EQ(checksum(text.data(), size, 0), bitwise(text)) << size << " bytes";
            for (std::size_t split = 0; split <= size; split += 3) {
                ASSERT_EQ(checksum(text.data() + split, size - split, checksum(text.data(), split, 0)), bitwise(text))
                    << size << " bytes split at " << split;
            }
        }
    }
}

TEST_F(StateStoreTest, AStateAndTheRecordsAfterItComeBackAndTheNextStateStartsTheLogAfresh)
{
    {
        CStateStore first = store();
        EXPECT_FALSE(first.load().found);
        first.append(Entry('x').data(), Time(0));  // no state yet: nothing to continue
        ASSERT_TRUE(first.writeState("body one"));
        first.append(Entry('a').data(), Time(0));
        first.append(Entry('b').data(), Time(0));
    }
    CStateStore second = store();
    CStateStore::CLoaded loaded = second.load();
    ASSERT_TRUE(loaded.found);
    EXPECT_EQ(loaded.refusal, "");
    EXPECT_EQ(loaded.body, "body one");
    EXPECT_EQ(loaded.sequence, 1u);
    EXPECT_EQ(loaded.logRefusal, "");
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('a'), Entry('b')}));

    // The records are in the next state: the log starts afresh behind it.
    ASSERT_TRUE(second.writeState(std::string("body\0two", 8)));
    second.append(Entry('c').data(), Time(0));
    loaded = store().load();
    EXPECT_EQ(loaded.body, std::string("body\0two", 8));
    EXPECT_EQ(loaded.sequence, 2u);
    EXPECT_EQ(loaded.entries, std::vector<std::string>{Entry('c')});
    EXPECT_FALSE(FileExists(statePath + ".tmp"));
    EXPECT_EQ(console(), "");
}

TEST_F(StateStoreTest, DamagedStateFilesAreRefusedWithTheirReason)
{
    const std::string good = MakeStateFile("0123456789", kLayout, 7);
    std::string flipped = good;
    flipped[36] ^= 0x01;
    std::string otherOrder = good;
    std::reverse(otherOrder.begin() + 12, otherOrder.begin() + 16);
    const struct {
        const char* name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"empty", "", "empty"},
        {"another file", "hello, world\n", "not a state file"},
        {"cut inside the header", good.substr(0, 20), "truncated: 20 bytes"},
        {"cut inside the body", good.substr(0, 40), "truncated: 40 of 46 bytes"},
        {"a byte more", good + "!", "damaged: 47 bytes where its header announces 46"},
        {"a bit flipped", flipped, "damaged: checksum mismatch"},
        {"another layout", MakeStateFile("0123456789", kLayout + 1, 7),
         "of layout version 5, this service reads version 4"},
        {"another byte order", otherOrder, "written on a host of the other byte order"},
    };
    for (const auto& c : cases) {
        uint64_t sequence = 0;
        std::string body;
        std::string problem;
        EXPECT_FALSE(ParseStateFile(c.bytes, kLayout, sequence, body, problem)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;

        WriteFile(statePath, c.bytes);
        const CStateStore::CLoaded loaded = store().load();
        EXPECT_TRUE(loaded.found) << c.name;
        EXPECT_EQ(loaded.refusal, c.problem) << c.name;
    }
    uint64_t sequence = 0;
    std::string body;
    std::string problem;
    ASSERT_TRUE(ParseStateFile(good, kLayout, sequence, body, problem)) << problem;
    EXPECT_EQ(body, "0123456789");
    EXPECT_EQ(sequence, 7u);
}

TEST_F(StateStoreTest, AStateIsNeverReadThroughALink)
{
    WriteFile(dir.file("elsewhere"), MakeStateFile("body", kLayout, 1));
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), statePath.c_str()), 0);
    const CStateStore::CLoaded loaded = store().load();
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.refusal, std::string("cannot be read, error: ") + std::strerror(ELOOP));
}

// A crash cuts the last append short, or leaves the log of the state before;
// a disk damages an entry. Every whole entry of the state's own log is
// replayed, and every record lost is named.
TEST_F(StateStoreTest, EveryWholeEntryOfTheStatesOwnLogIsTakenAndEveryLostOneNamed)
{
    {
        CStateStore writer = store();
        ASSERT_TRUE(writer.writeState("s1"));
        ASSERT_TRUE(writer.writeState("s2"));
        for (char fill : {'a', 'b', 'c', 'd'}) {
            writer.append(Entry(fill).data(), Time(0));
        }
    }
    const std::string log = ReadFile(logPath);
    const std::size_t header = 32;
    const std::size_t step = kEntry + 4;
    const std::string header1 = MakeLogHeader(1, kEntry);
    const std::string header3 = MakeLogHeader(3, kEntry);
    std::string badChecksum = log;
    badChecksum[header + step + kEntry] ^= 0x10;
    std::string twoDamaged = log;
    twoDamaged[header + step + 3] ^= 0x01;
    twoDamaged[header + 2 * step + 3] ^= 0x01;
    std::string zeroed = log;
    std::fill(zeroed.begin() + header + step, zeroed.begin() + header + 2 * step, '\0');
    using Kind = CLogHole::Kind;
    struct Hole {
        Kind kind;
        std::size_t before;
        std::size_t slot;
        int64_t count;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
        std::vector<Hole> holes;
        std::string logRefusal;
    } cases[] = {
        {"whole", log, {Entry('a'), Entry('b'), Entry('c'), Entry('d')}, {}, ""},
        {"reserved zero tail", log + std::string(3 * step + 5, '\0'), {Entry('a'), Entry('b'), Entry('c'), Entry('d')},
         {}, ""},
        {"last entry cut", log.substr(0, log.size() - 3), {Entry('a'), Entry('b'), Entry('c')},
         {{Kind::kTorn, 3, 3, 1}}, ""},
        {"second entry damaged", badChecksum, {Entry('a'), Entry('c'), Entry('d')}, {{Kind::kDamaged, 1, 1, 1}}, ""},
        {"two entries damaged", twoDamaged, {Entry('a'), Entry('d')}, {{Kind::kDamaged, 1, 1, 2}}, ""},
        {"an entry zeroed among others", zeroed, {Entry('a'), Entry('c'), Entry('d')}, {{Kind::kDamaged, 1, 1, 1}},
         ""},
        {"header cut", log.substr(0, 20), {}, {}, ""},
        {"the previous state's log", header1 + log.substr(header), {}, {}, ""},
        {"a later state's log", header3 + log.substr(header), {}, {},
         "it continues state 3, the state file is number 2"},
    };
    for (const auto& c : cases) {
        WriteFile(logPath, c.bytes);
        const CStateStore::CLoaded loaded = store().load();
        EXPECT_EQ(loaded.refusal, "") << c.name;
        EXPECT_EQ(loaded.entries, c.entries) << c.name;
        EXPECT_EQ(loaded.logRefusal, c.logRefusal) << c.name;
        ASSERT_EQ(loaded.holes.size(), c.holes.size()) << c.name;
        for (std::size_t i = 0; i < c.holes.size(); ++i) {
            EXPECT_EQ(loaded.holes[i].kind, c.holes[i].kind) << c.name;
            EXPECT_EQ(loaded.holes[i].before, c.holes[i].before) << c.name;
            EXPECT_EQ(loaded.holes[i].slot, c.holes[i].slot) << c.name;
            EXPECT_EQ(loaded.holes[i].count, c.holes[i].count) << c.name;
        }
    }
    ASSERT_EQ(unlink(statePath.c_str()), 0);
    EXPECT_EQ(store().load().logRefusal, "its state file is missing");
}

// A life that dies while it reads its state has taken its first record from
// the queue already: the next life replays it after the log's entries.
TEST_F(StateStoreTest, TheFirstRecordOfALifeThatDiedTakingItsStateUpIsReplayed)
{
    {
        CStateStore writer = store();
        ASSERT_TRUE(writer.writeState("state"));
        writer.append(Entry('a').data(), Time(0));
    }
    store().received(Entry('b').data());  // and dies in load()
    {
        CStateStore life = store();
        life.received(Entry('c').data());
        const CStateStore::CLoaded loaded = life.load();
        EXPECT_EQ(loaded.entries, std::vector<std::string>{Entry('a')});
        ASSERT_EQ(loaded.received, std::vector<std::string>{Entry('b')});
        life.adoptReceived(loaded.received);
        ASSERT_EQ(life.beginLife(), 0);
        life.append(Entry('c').data(), Time(20));
        // Dies here: the file of first records stays, the log has them.
    }
    CStateStore life = store();
    life.received(Entry('d').data());
    const CStateStore::CLoaded loaded = life.load();
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('a'), Entry('b'), Entry('c')}));
    EXPECT_EQ(loaded.received, (std::vector<std::string>{Entry('b'), Entry('c')}));
    life.adoptReceived({});  // the log has them
    ASSERT_EQ(life.beginLife(), 0);
    life.append(Entry('d').data(), Time(30));
    life.forgetReceived();
    EXPECT_FALSE(FileExists(logPath + ".received"));
    EXPECT_EQ(store().load().entries, (std::vector<std::string>{Entry('a'), Entry('b'), Entry('c'), Entry('d')}));
}

// A life that prepared and died before its first state write left a log of
// state 0: the next life prepares again from its first record.
TEST_F(StateStoreTest, ALogOfNoStateYetIsTakenAsAColdStartsLog)
{
    {
        CStateStore cold = store();
        ASSERT_FALSE(cold.load().found);
        ASSERT_EQ(cold.beginLife(), 0);
        cold.append(Entry('p').data(), Time(0));
        fs.fail(".tmp", FaultyFileSystem::kAppend, ENOSPC);
        EXPECT_FALSE(cold.writeState("never"));
        cold.append(Entry('q').data(), Time(10));
    }
    fs.heal();
    CStateStore next = store();
    CStateStore::CLoaded loaded = next.load();
    EXPECT_FALSE(loaded.found);
    EXPECT_TRUE(loaded.coldLog);
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('p'), Entry('q')}));
    ASSERT_EQ(next.beginLife(), 0);
    next.append(Entry('r').data(), Time(20));
    ASSERT_TRUE(next.writeState("first"));
    loaded = store().load();
    EXPECT_TRUE(loaded.found);
    EXPECT_FALSE(loaded.coldLog);
    EXPECT_TRUE(loaded.entries.empty());
    console();
}

TEST_F(StateStoreTest, RefusedFilesAreKeptAsideUnderTheFirstFreeNumber)
{
    WriteFile(statePath + ".refused1", "an earlier refusal");
    CStateStore writer = store();
    ASSERT_TRUE(writer.writeState("kept"));
    writer.append(Entry('a').data(), Time(0));
    std::string stateAside;
    std::string logAside;
    std::string error;
    ASSERT_TRUE(writer.setAside(stateAside, logAside, error)) << error;
    EXPECT_EQ(stateAside, statePath + ".refused2");
    EXPECT_EQ(logAside, logPath + ".refused2");
    EXPECT_EQ(ReadFile(statePath + ".refused1"), "an earlier refusal");
    std::string body;
    std::string problem;
    uint64_t sequence = 0;
    EXPECT_TRUE(ParseStateFile(ReadFile(stateAside), kLayout, sequence, body, problem));
    EXPECT_EQ(body, "kept");
    EXPECT_FALSE(FileExists(statePath));
    EXPECT_FALSE(FileExists(logPath));

    // What follows starts from nothing, and its log belongs to it alone.
    ASSERT_TRUE(writer.writeState("next"));
    EXPECT_EQ(store().load().sequence, 1u);

    fs.fail(dir.path(), FaultyFileSystem::kRename, EACCES);
    EXPECT_FALSE(writer.setAside(stateAside, logAside, error));
    EXPECT_EQ(error, std::strerror(EACCES));
    EXPECT_TRUE(FileExists(statePath));
}

// A full disk: the state in force and its log stay usable, the fault is said
// once, and the first write that works says so.
TEST_F(StateStoreTest, AFailedStateWriteKeepsThePreviousStateAndItsLogGoingOn)
{
    CStateStore writer = store();
    ASSERT_TRUE(writer.writeState("first"));
    writer.append(Entry('a').data(), Time(0));
    fs.fail(".tmp", FaultyFileSystem::kAppend, ENOSPC, 5);
    EXPECT_FALSE(writer.writeState("second"));
    EXPECT_FALSE(writer.writeState("second again"));
    writer.append(Entry('b').data(), Time(0));
    CStateStore::CLoaded loaded = store().load();
    EXPECT_EQ(loaded.body, "first");
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('a'), Entry('b')}));
    EXPECT_FALSE(FileExists(statePath + ".tmp"));

    fs.heal();
    ASSERT_TRUE(writer.writeState("third"));
    loaded = store().load();
    EXPECT_EQ(loaded.body, "third");
    EXPECT_EQ(loaded.sequence, 2u);
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_EQ(console(), "Cannot write file " + statePath + ", error: " + std::strerror(ENOSPC) + "\nFile " +
                             statePath + " is written again\n");
}

// A life that took a state whose log ends in a torn append, and cannot write
// its own state: its records go on right after the whole entries, where the
// next start reads them.
TEST_F(StateStoreTest, ALogContinuedAfterAFailedStateWriteCutsATornAppendAway)
{
    {
        CStateStore earlier = store();
        ASSERT_TRUE(earlier.writeState("first"));
        earlier.append(Entry('a').data(), Time(0));
    }
    WriteFile(logPath, ReadFile(logPath) + "torn");
    CStateStore resumed = store();
    ASSERT_EQ(resumed.load().entries, std::vector<std::string>{Entry('a')});
    ASSERT_EQ(resumed.beginLife(), 0);
    fs.fail(".tmp", FaultyFileSystem::kAppend, ENOSPC, 1);
    EXPECT_FALSE(resumed.writeState("second"));
    resumed.append(Entry('b').data(), Time(0));
    const CStateStore::CLoaded loaded = store().load();
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('a'), Entry('b')}));
    EXPECT_TRUE(loaded.holes.empty());
    console();
}

// A record missing inside the log would be replayed as if it had never come:
// after a failed append the log takes no more entries until the next state,
// and its mark counts the records it could not take.
TEST_F(StateStoreTest, AFailedAppendEndsTheLogWithAMarkThatCountsWhatWasNotLogged)
{
    CStateStore writer = store();
    ASSERT_TRUE(writer.writeState("first"));
    writer.append(Entry('a').data(), Time(0));
    fs.fail(logPath, FaultyFileSystem::kAppend, ENOSPC, 7);  // a few bytes reach the disk
    writer.append(Entry('b').data(), Time(10));
    fs.heal();
    writer.append(Entry('c').data(), Time(20));
    writer.append(Entry('d').data(), Time(30));
    CStateStore::CLoaded loaded = store().load();
    EXPECT_EQ(loaded.entries, std::vector<std::string>{Entry('a')});
    ASSERT_EQ(loaded.holes.size(), 1u);
    const CLogHole& hole = loaded.holes[0];
    EXPECT_EQ(hole.kind, CLogHole::Kind::kNotLogged);
    EXPECT_EQ(hole.before, 1u);
    EXPECT_EQ(hole.count, 3);
    EXPECT_EQ(hole.first.tv_sec, Time(10).tv_sec);
    EXPECT_EQ(hole.last.tv_sec, Time(30).tv_sec);
    EXPECT_EQ(hole.error, ENOSPC);

    // The next life goes on after the mark: the hole stays between.
    {
        CStateStore next = store();
        next.load();
        ASSERT_EQ(next.beginLife(), 0);
        next.append(Entry('e').data(), Time(40));
    }
    loaded = store().load();
    EXPECT_EQ(loaded.entries, (std::vector<std::string>{Entry('a'), Entry('e')}));
    ASSERT_EQ(loaded.holes.size(), 1u);
    EXPECT_EQ(loaded.holes[0].before, 1u);
    EXPECT_EQ(loaded.holes[0].count, 3);

    ASSERT_TRUE(writer.writeState("second"));
    writer.append(Entry('f').data(), Time(50));
    loaded = store().load();
    EXPECT_EQ(loaded.entries, std::vector<std::string>{Entry('f')});
    EXPECT_TRUE(loaded.holes.empty());
    EXPECT_EQ(console(), "Cannot write file " + logPath + ", error: " + std::strerror(ENOSPC) + "\nFile " + logPath +
                             " is written again\n");
}

// Replays killed from outside never cost the log: the progress says where a
// replay died, and only an entry at which replays died again and again is
// set aside, alone, while the rest is replayed.
TEST_F(StateStoreTest, OnlyAnEntryAtWhichReplaysDiedRepeatedlyIsSetAside)
{
    {
        CStateStore writer = store();
        ASSERT_TRUE(writer.writeState("state"));
        for (int i = 0; i < 200; ++i) {
            writer.append(Entry(static_cast<char>('0' + i % 64)).data(), Time(i));
        }
    }
    // A replay dies somewhere (a kill, a stop timeout), again and again:
    // every start takes the whole log.
    const auto replayDyingAt = [&](std::size_t entry) {
        CStateStore life = store();
        const CStateStore::CLoaded loaded = life.load();
        life.beginReplay(loaded.entries.size());
        for (std::size_t i = 0; i <= entry && i < loaded.entries.size(); ++i) {
            life.replaying(i);
        }
        return loaded;
    };
    for (std::size_t death : {150u, 7u, 150u, 199u}) {
        const CStateStore::CLoaded loaded = replayDyingAt(death);
        EXPECT_EQ(loaded.entries.size(), 200u) << death;
        EXPECT_TRUE(loaded.holes.empty()) << death;
    }
    // A record that kills every replay of it: the second death at it, known
    // to the entry, sets it aside.
    replayDyingAt(120);
    replayDyingAt(120);
    CStateStore life = store();
    CStateStore::CLoaded loaded = life.load();
    ASSERT_EQ(loaded.entries.size(), 199u);
    ASSERT_EQ(loaded.holes.size(), 1u);
    EXPECT_EQ(loaded.holes[0].kind, CLogHole::Kind::kSetAside);
    EXPECT_EQ(loaded.holes[0].before, 120u);
    EXPECT_EQ(loaded.holes[0].slot, 120u);
    EXPECT_EQ(loaded.holes[0].entry, Entry(static_cast<char>('0' + 120 % 64)));
    EXPECT_EQ(loaded.holes[0].aside, logPath + ".refused1");
    EXPECT_EQ(ReadFile(logPath + ".refused1").size(), 32 + kEntry + 4);
    EXPECT_EQ(loaded.entries[120], Entry(static_cast<char>('0' + 121 % 64)));

    // A replay that ends, and its state write, leave no progress behind.
    life.beginReplay(loaded.entries.size());
    for (std::size_t i = 0; i < loaded.entries.size(); ++i) {
        life.replaying(i);
    }
    life.endReplay();
    EXPECT_FALSE(FileExists(logPath + ".replay"));
    ASSERT_TRUE(life.writeState("replayed"));
    EXPECT_TRUE(store().load().entries.empty());
    console();
}

// An earlier version kept a log being replayed under a replay name.
TEST_F(StateStoreTest, ALogUnderAnEarlierVersionsReplayNameIsTaken)
{
    {
        CStateStore writer = store();
        ASSERT_TRUE(writer.writeState("state"));
        writer.append(Entry('a').data(), Time(0));
    }
    ASSERT_EQ(rename(logPath.c_str(), (logPath + ".replay2").c_str()), 0);
    EXPECT_EQ(store().load().entries, std::vector<std::string>{Entry('a')});
    EXPECT_TRUE(FileExists(logPath));
}

}  // namespace

namespace {

// The real layer writes the log through a mapping of space reserved ahead: a
// process killed after its appends loses none of them, the reserved zero
// bytes end the entries, and a log continued after its whole entries cuts
// away whatever followed them (a torn append).
TEST(RecordLog, TheRealLayerLosesNoAppendToAKillAndContinuesAfterTheWholeEntries)
{
    TempDir dir;
    CFileSystem& files = PosixFileSystem();
    const std::string statePath = dir.file("state.bin");
    const std::string logPath = dir.file("state.log");
    const pid_t child = fork();
    if (child == 0) {
        CStateStore killed(files, statePath, logPath, kLayout, kEntry);
        killed.writeState("body");
        killed.append(Entry('a').data(), Time(0));
        killed.append(Entry('b').data(), Time(0));
        _exit(0);  // no destructor runs, as after SIGKILL
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::size_t whole = 32 + 2 * (kEntry + 4);
    const std::string left = ReadFile(logPath);
    EXPECT_GT(left.size(), whole);
    EXPECT_EQ(left.find_first_not_of('\0', whole), std::string::npos);
    CStateStore next(files, statePath, logPath, kLayout, kEntry);
    EXPECT_EQ(next.load().entries, (std::vector<std::string>{Entry('a'), Entry('b')}));

    WriteFile(logPath, left.substr(0, whole) + "torn");
    const std::string entry = MakeLogEntry(Entry('c').data(), kEntry);
    {
        std::unique_ptr<CWritableFile> log;
        ASSERT_EQ(files.openRecordLog(logPath, whole, log), 0);
        ASSERT_EQ(log->append(entry.data(), entry.size()), 0);
        EXPECT_EQ(log->size(), whole + entry.size());
        // A mark goes after the entries and is rewritten in place.
        ASSERT_EQ(log->appendMark("mark-one", 8), 0);
        ASSERT_EQ(log->rewrite(whole + entry.size(), "mark-two", 8), 0);
        EXPECT_EQ(log->rewrite(whole, "x", 1), EINVAL);
        EXPECT_EQ(log->sync(), 0);
    }
    // Closed in order: nothing reserved is left behind.
    EXPECT_EQ(ReadFile(logPath), left.substr(0, whole) + entry + "mark-two");
}

}  // namespace
