#ifndef STEAMGEN_SERVICE_REPORT_STATE_STORE_H
#define STEAMGEN_SERVICE_REPORT_STATE_STORE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "service/report/file_system.h"

// What a module keeps for its next life, so that a stop, a crash, an upgrade
// or a power loss costs its results nothing: a state file, replaced whole at
// every write, and a log of the records received since that state, replayed
// through the module at the next start. Both are in host byte order: they
// are read back on the host that wrote them, and a file of the other byte
// order is refused.
//
// State file S (the module's body between a header and a checksum):
//     0   8  "SGSTATE" and a NUL
//     8   4  layout version of the body (the module's; another is refused)
//    12   4  0x0A0B0C0D, the byte-order mark
//    16   8  sequence number of the state: 1, 2, ... through the lives
//    24   8  body length L
//    32   L  the body
//  32+L   4  CRC-32C of bytes 0 .. 32+L-1
// It is written as "S.tmp" (created O_EXCL, so never through a planted link),
// synced, renamed over S, and the folder synced: a reader finds the previous
// state or the new one, whole, whatever happens meanwhile. A leftover
// "S.tmp" is an interrupted write, removed by the next one.
//
// Record log R, the records received since state number N, one append per
// record before anything else happens to it (so a record a crash cuts short
// is replayed):
//     0   8  "SGRECLOG"
//     8   4  1, the log's own layout
//    12   4  the byte-order mark
//    16   8  N
//    24   4  entry size E (the record's)
//    28   4  CRC-32C of bytes 0 .. 27
//    32      slots of E + 4 bytes: an entry, then its CRC-32C
// Started afresh with the new N after every state write: the records before
// are in the state. It is written through a shared mapping (the file system's
// openRecordLog), so an append costs a copy, not a system call, and the file
// may end in zero bytes reserved ahead. It is synced at most about once a
// second of wall time, so a power loss costs at most that much of it; a crash
// of the process alone costs nothing. A log whose N is the state's minus one
// was left by a crash between the state's rename and the log's restart: it is
// passed over.
//
// Every slot is read to the end of the file. A slot whose checksum fails
// before a later whole slot is a damaged entry: skipped, and its record said
// to be lost. A non-zero slot after the last whole one is the append a crash
// cut short; zero slots there are the reserved tail. A slot whose checksum is
// the complement of its bytes' CRC-32C is the log's broken mark, never taken
// for a record:
//     0   8  "SGBROKEN"
//     8   8  records not logged since (i64)
//    16  16  the first of them: seconds, nanoseconds (i64 each)
//    32  16  the latest of them
//    48   4  the error that broke the log
//    52      zero bytes to the end of the slot
// It is written when an append fails (a full disk, an I/O error), in space
// the log holds back for it, and kept up to date in place while the records
// go on unlogged, so that the next start knows how many are missing and when.
//
// While entries are replayed, "R.replay" (a small file, rewritten in place)
// names the entries being replayed, in spans of kReplaySpan, one at a time
// after a replay died: a start that finds it knows where the earlier replay
// died. An entry at which kReplayDeaths replays died is set aside (copied to
// a log of its own, "R.refusedN", and skipped) and the replay goes on past
// it: a kill from outside costs no more than that replay.
//
// Nothing that was not taken is removed: a refused state and its log are
// kept as "S.refusedN" and "R.refusedN".
//
// Faults of the writes print "Cannot write file <path>, error: <reason>"
// (once, until "File <path> is written again"). A log that failed takes no
// more entries until the next state write starts it afresh, only its mark.

// A run of records the log does not give back.
struct CLogHole {
    enum class Kind {
        kDamaged,    // entries whose checksum fails
        kTorn,       // the append a crash cut short, after the last entry
        kNotLogged,  // records received after the log broke (its mark)
        kSetAside,   // an entry at which replays died
    };
    Kind kind = Kind::kDamaged;
    // Index into the loaded entries of the record after the hole (the
    // entries' count when the hole ends the log).
    std::size_t before = 0;
    std::size_t slot = 0;   // the hole's first slot, counted from 0
    int64_t count = 0;      // records lost
    int error = 0;          // kNotLogged: why the log broke
    // kNotLogged: the first and the latest record not logged, as the mark
    // has them; kSetAside: the entry's own time; otherwise zero (the records
    // around the hole say when).
    struct timespec first {};
    struct timespec last {};
    std::string aside;      // kSetAside: where the entry was kept
    std::string entry;      // kSetAside: the entry itself
};

class CStateStore {
public:
    // Replays that died at one entry before it is set aside.
    static constexpr int kReplayDeaths = 2;
    // Entries a replay marks at a time while no replay died.
    static constexpr std::size_t kReplaySpan = 64;
    // Larger files are taken as damaged.
    static constexpr std::size_t kMaxFileSize = std::size_t(256) << 20;

    CStateStore(CFileSystem& fileSystem, std::string statePath, std::string logPath, uint32_t layoutVersion,
                std::size_t entrySize);

    struct CLoaded {
        bool found = false;      // a state file (or something in its place) exists
        std::string refusal;     // why it cannot be taken; empty when it can
        uint64_t sequence = 0;
        std::string body;
        std::string logRefusal;  // why the log's entries are not taken; empty otherwise
        // No state, but the log of a life that prepared and died before its
        // first state write: it is prepared again from the first entry.
        bool coldLog = false;
        // The records of its log, oldest first, without those lost.
        std::vector<std::string> entries;
        std::vector<CLogHole> holes;  // in the order of the log
        // First records of earlier lives that died before they logged them
        // (received()), oldest first.
        std::vector<std::string> received;
    };
    // Reads the state and its log. A state that is taken becomes the one
    // the next write follows. An entry at which replays died too often is
    // set aside here (a hole of kind kSetAside).
    CLoaded load();

    // Renames the state file and its log aside ("S.refusedN", "R.refusedN",
    // the first N free for both). False (with the reason) when that fails:
    // then nothing may be written over them.
    bool setAside(std::string& stateAside, std::string& logAside, std::string& error);
    // The same for the log alone.
    bool setAsideLog(std::string& logAside, std::string& error);

    // The life's first record, kept before anything is read ("R.received",
    // appended to), so that a life that dies while it takes its state up
    // does not lose it. load() gives such records of earlier lives as
    // received; the caller adopts those that came after the log's last
    // record (the others are in the state already), and beginLife() moves
    // them into the log. forgetReceived() removes the file once the life's
    // first record is in the log of the state in force (a state written
    // meanwhile passes the earlier log over).
    void received(const void* entry);
    // True when the log's torn last append was the first of them.
    bool adoptReceived(const std::vector<std::string>& entries);
    void forgetReceived();

    // Opens the log for this life's records: the taken log goes on after its
    // last whole slot (a torn append is cut away), otherwise a log is
    // started for the state in force (number 0: none yet). Call before the
    // life's first record is appended; afterwards nothing. 0 or the error
    // (said once).
    int beginLife();
    // The loaded entries are about to be replayed, then each one by index,
    // then the end: the replay's progress, so that the next start knows
    // where this one died.
    void beginReplay(std::size_t entries);
    void replaying(std::size_t entry);
    void endReplay();

    // Replaces the state by one with this body and the next sequence number,
    // then starts the log afresh for it. False after a fault (said once): the
    // previous state and its log stay in force.
    bool writeState(const std::string& body);
    // Appends one record (entry size bytes, received at time) to the log;
    // nothing without one. After the log failed, counts the record in the
    // log's mark instead.
    void append(const void* entry, const struct timespec& time);
    // Bumped whenever the log is started afresh: an entry appended under one
    // value is in the log while the value holds.
    uint64_t logGeneration() const { return m_logGeneration; }

    const std::string& statePath() const { return m_statePath; }
    const std::string& logPath() const { return m_logPath; }
    uint64_t sequence() const { return m_sequence; }

private:
    // The first N free for both "S.refusedN" and "R.refusedN".
    int freeAsideNumber() const;
    // Renames path (when it exists) to "<base>.refused<number>", named in aside.
    bool moveAside(const std::string& path, int number, const std::string& base, std::string& aside,
                   std::string& error);
    bool setAsideLog(int number, std::string& logAside, std::string& error);
    void fail(const std::string& path, int error, bool& reported);
    void recovered(const std::string& path, bool& reported);
    int writeStateFile(const std::string& bytes);
    int startLog();
    // Reads the log's slots into loaded (entries, holes) and notes where the
    // next append goes.
    void readEntries(const std::string& log, CLoaded& loaded);
    // The earlier replay's progress: an entry at which replays died too
    // often is dropped from loaded (and kept aside).
    void takeProgress(const std::string& log, CLoaded& loaded);
    void writeProgress(std::size_t first, std::size_t end, uint32_t deaths);
    void readReceived(CLoaded& loaded);
    std::string receivedPath() const { return m_logPath + ".received"; }
    // The log failed: it takes no more entries, and its mark says so.
    void markBroken(int error);
    void writeMark();
    std::string progressPath() const { return m_logPath + ".replay"; }

    CFileSystem& m_fileSystem;
    const std::string m_statePath;
    const std::string m_logPath;
    const uint32_t m_layoutVersion;
    const std::size_t m_entrySize;

    uint64_t m_sequence = 0;     // of the state in force; 0: none
    std::unique_ptr<CWritableFile> m_log;
    uint64_t m_logGeneration = 0;
    std::size_t m_logWhole = 0;  // bytes of the taken log up to its last whole slot; 0: none taken
    bool m_logBroken = false;
    double m_lastSync = 0.0;
    std::string m_entry;         // reused: entry and checksum
    std::string m_ownReceived;   // this life's first record, as kept
    std::string m_torn;          // the log's torn last append, as read
    std::vector<std::string> m_pending;  // adopted first records of earlier lives, for the log

    // The broken log's mark: where it is and what it counts.
    std::size_t m_markAt = 0;
    int64_t m_notLogged = 0;
    struct timespec m_firstNotLogged {};
    struct timespec m_lastNotLogged {};
    int m_brokenError = 0;

    // The replay: the slot of every loaded entry, and what the earlier
    // replay's progress said.
    std::vector<std::size_t> m_entrySlots;
    std::unique_ptr<CWritableFile> m_progress;
    bool m_replayOneByOne = false;       // a replay died: each entry is marked
    std::size_t m_replayMarked = 0;      // entries the progress covers
    std::size_t m_deathSlot = SIZE_MAX;  // the slot a replay died at
    uint32_t m_deaths = 0;               // replays that died at it

    bool m_stateReported = false;
    bool m_logReported = false;
    bool m_progressReported = false;
};

// The body of a state file, checked against its header and checksum; false
// with the reason ("not a state file", "truncated: ...", "damaged: ...",
// "written on a host of the other byte order", "of layout version N, this
// service reads version M").
bool ParseStateFile(const std::string& bytes, uint32_t layoutVersion, uint64_t& sequence, std::string& body,
                    std::string& problem);
// A state file of this body, layout and sequence number.
std::string MakeStateFile(const std::string& body, uint32_t layoutVersion, uint64_t sequence);

// A record log's header for state number sequence and entries of entrySize.
std::string MakeLogHeader(uint64_t sequence, std::size_t entrySize);
// One log entry: the record's bytes and their checksum.
std::string MakeLogEntry(const void* entry, std::size_t entrySize);

#endif
