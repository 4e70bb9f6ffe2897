#ifndef STEAMGEN_SERVICE_REPORT_STATE_STORE_H
#define STEAMGEN_SERVICE_REPORT_STATE_STORE_H

#include <cstddef>
#include <cstdint>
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
// record before it is computed (so a record a crash cut short is replayed):
//     0   8  "SGRECLOG"
//     8   4  1, the log's own layout
//    12   4  the byte-order mark
//    16   8  N
//    24   4  entry size E (the record's)
//    28   4  CRC-32C of bytes 0 .. 27
//    32      entries: E bytes, then their CRC-32C (4 bytes)
// Started afresh with the new N after every state write: the records before
// are in the state. It is written through a shared mapping (the file system's
// openRecordLog), so an append costs a copy, not a system call, and the file
// may end in zero bytes reserved ahead: the entries end at the first one
// that is not whole. It is synced at most about once a second of wall time,
// so a power loss costs at most that much of it; a crash of the process
// alone costs nothing. A log whose N is the state's minus one was left by a
// crash between the state's rename and the log's restart: it is passed over.
// While its entries are replayed the log is named "R.replayK" (K-th try): a
// replay that never ends (a crash in it) is not tried a fourth time.
//
// Nothing that was not taken is removed: a refused state and its log are
// kept as "S.refusedN" and "R.refusedN".
//
// Faults of the writes print "Cannot write file <path>, error: <reason>"
// (once, until "File <path> is written again"). A log that failed is left
// alone until the next state write starts it afresh: a log with a record
// missing inside must never be replayed.
class CStateStore {
public:
    static constexpr int kReplayAttempts = 3;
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
        std::vector<std::string> entries;  // whole entries of its log, oldest first
    };
    // Reads the state and its log. A state that is taken becomes the one
    // the next write follows.
    CLoaded load();

    // Renames the state file and its log aside ("S.refusedN", "R.refusedN",
    // the first N free for both). False (with the reason) when that fails:
    // then nothing may be written over them.
    bool setAside(std::string& stateAside, std::string& logAside, std::string& error);
    // The same for the log alone.
    bool setAsideLog(std::string& logAside, std::string& error);
    // The log's entries are about to be replayed: counts the try.
    void beginReplay();

    // Replaces the state by one with this body and the next sequence number,
    // then starts the log afresh for it. False after a fault (said once): the
    // previous state and its log stay in force.
    bool writeState(const std::string& body);
    // Appends one record (entry size bytes) to the log of the last state
    // written or taken; nothing without one, or after the log failed.
    void append(const void* entry);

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
    int reopenLog();

    CFileSystem& m_fileSystem;
    const std::string m_statePath;
    const std::string m_logPath;
    const uint32_t m_layoutVersion;
    const std::size_t m_entrySize;

    uint64_t m_sequence = 0;     // of the state in force; 0: none
    std::string m_logName;       // the log's file now (the log path or a replay name)
    int m_attempts = 0;          // replays of the log begun
    std::unique_ptr<CWritableFile> m_log;
    std::size_t m_logWhole = 0;  // bytes of the taken log up to its last whole entry; 0: none taken
    bool m_logBroken = false;
    double m_lastSync = 0.0;
    std::string m_entry;         // reused: entry and checksum
    bool m_stateReported = false;
    bool m_logReported = false;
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
