/*
 * Persists a service state as a snapshot file plus a log of fixed-size records, each followed by
 * its CRC32C, that came after the snapshot; the log's header names the sequence number of the
 * state it continues. load reads both back and sorts the log's slots into entries and holes
 * (damaged, torn, not logged, set aside). beginLife then reopens the log after its last whole slot
 * and appends pending first records, append logs each new record, and writeState replaces the
 * snapshot through a synced temporary file and restarts the log. While loaded entries are
 * replayed, a progress file names the slots in play, so an entry at which replays keep dying is
 * moved into a ".refused" file. Each failure to write is printed once per file until writing works
 * again.
 */
#include "service/report/state_store.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "service/report/crc32c.h"

namespace {

const char kStateMagic[8] = {'S', 'G', 'S', 'T', 'A', 'T', 'E', '\0'};
const char kLogMagic[8] = {'S', 'G', 'R', 'E', 'C', 'L', 'O', 'G'};
// Written in host order and compared on read: a file from a host of the other byte order no longer
// matches it.
constexpr uint32_t kByteOrderMark = 0x0A0B0C0Du;
constexpr uint32_t kLogLayout = 1;
// State header: magic, layout version at 8, byte-order mark at 12, sequence at 16, body length at
// 24; the body follows, then a checksum of all bytes before it.
constexpr std::size_t kStateHeaderSize = 32;
// Log header: magic, layout at 8, byte-order mark at 12, sequence at 16, entry size at 24, and a
// checksum of the first 28 bytes at 28.
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kChecksumSize = 4;
// The log is synced at most this often (seconds of wall time).
constexpr double kSyncInterval = 1.0;

template <typename T>
void Put(std::string& bytes, T value)
{
    // Raw host-order bytes with no conversion; only the byte-order mark tells a reader that the
    // file came from another host.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T Get(const std::string& bytes, std::size_t at)
{
    T value;
    // memcpy tolerates any alignment; the caller must already have checked that at + sizeof(T)
    // lies within bytes.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

uint32_t ChecksumOf(const std::string& bytes, std::size_t size)
{
    return Crc32c(bytes.data(), size);
}

double WallSeconds()
{
    struct timespec now {};
    // A monotonic clock, so a step of the system clock neither delays nor hastens the next sync.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string DirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char kMarkMagic[8] = {'S', 'G', 'B', 'R', 'O', 'K', 'E', 'N'};
const char kProgressMagic[8] = {'S', 'G', 'R', 'E', 'P', 'L', 'A', 'Y'};
// Mark: magic, count at 8, first time at 16, last time at 32, error at 48, padded with zeros to
// the entry size; an entry size below 52 leaves no room for marks.
constexpr std::size_t kMarkSize = 52;
// Progress: magic, state sequence at 8, first slot at 16, end slot at 24, deaths at 32, and a
// checksum of the first 36 bytes at 36.
constexpr std::size_t kProgressSize = 40;
// An earlier version renamed the log while it was replayed, once per try.
constexpr int kOldReplayNames = 3;

std::string OldReplayName(const std::string& logPath, int attempt)
{
    // Example: attempt 2 of "x.log" gives "x.log.replay2".
    return logPath + ".replay" + std::to_string(attempt);
}

bool AllZero(const char* bytes, std::size_t size)
{
    // Tells zero bytes reserved ahead of the log's end apart from damaged bytes.
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

struct timespec GetTime(const std::string& bytes, std::size_t at)
{
    // Seconds, then nanoseconds, each as an int64_t: 16 bytes.
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(Get<int64_t>(bytes, at));
    time.tv_nsec = static_cast<long>(Get<int64_t>(bytes, at + 8));
    return time;
}

void PutTime(std::string& bytes, const struct timespec& time)
{
    Put<int64_t>(bytes, static_cast<int64_t>(time.tv_sec));
    Put<int64_t>(bytes, static_cast<int64_t>(time.tv_nsec));
}

// The sequence number a log header names, or false for no whole header.
bool ParseLogHeader(const std::string& bytes, std::size_t entrySize, uint64_t& sequence)
{
    // A header for another entry size is refused like a damaged one, so its slots are never read
    // with the wrong step.
    if (bytes.size() < kLogHeaderSize || std::memcmp(bytes.data(), kLogMagic, sizeof kLogMagic) != 0 ||
        Get<uint32_t>(bytes, 8) != kLogLayout || Get<uint32_t>(bytes, 12) != kByteOrderMark ||
        Get<uint32_t>(bytes, 24) != entrySize || Get<uint32_t>(bytes, 28) != ChecksumOf(bytes, 28)) {
        return false;
    }
    sequence = Get<uint64_t>(bytes, 16);
    return true;
}

}  // namespace

bool ParseStateFile(const std::string& bytes, uint32_t layoutVersion, uint64_t& sequence, std::string& body,
                    std::string& problem)
{
    // The checks run from coarse to fine, so a file that is not a state file is never reported as
    // having the wrong version; sequence and body are set only when all checks pass.
    if (bytes.empty()) {
        problem = "empty";
        return false;
    }
    if (bytes.size() < sizeof kStateMagic || std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0) {
        problem = "not a state file";
        return false;
    }
    // At least 36 bytes: a header and a checksum, even for an empty body.
    if (bytes.size() < kStateHeaderSize + kChecksumSize) {
        problem = "truncated: " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    if (Get<uint32_t>(bytes, 12) != kByteOrderMark) {
        problem = "written on a host of the other byte order";
        return false;
    }
    const uint32_t version = Get<uint32_t>(bytes, 8);
    if (version != layoutVersion) {
        problem = "of layout version " + std::to_string(version) + ", this service reads version " +
                  std::to_string(layoutVersion);
        return false;
    }
    const uint64_t length = Get<uint64_t>(bytes, 24);
    // Cannot wrap: the size is at least 36 by this point.
    const uint64_t available = bytes.size() - kStateHeaderSize - kChecksumSize;
    if (length > available) {
        // Shown as the whole file's size: what the header announces.
        const bool huge = length > UINT64_MAX - kStateHeaderSize - kChecksumSize;
        problem = "truncated: " + std::to_string(bytes.size()) + " of " +
                  (huge ? std::string("more than ") + std::to_string(UINT64_MAX)
                        : std::to_string(length + kStateHeaderSize + kChecksumSize)) +
                  " bytes";
        return false;
    }
    if (length < available) {
        // Example: a body length of 40 announces 76 bytes, so a file of 100 bytes is called
        // damaged, not truncated.
        problem = "damaged: " + std::to_string(bytes.size()) + " bytes where its header announces " +
                  std::to_string(length + kStateHeaderSize + kChecksumSize);
        return false;
    }
    const std::size_t end = bytes.size() - kChecksumSize;
    // The checksum covers header and body: the whole file except its last four bytes.
    if (Get<uint32_t>(bytes, end) != ChecksumOf(bytes, end)) {
        problem = "damaged: checksum mismatch";
        return false;
    }
    sequence = Get<uint64_t>(bytes, 16);
    body.assign(bytes, kStateHeaderSize, static_cast<std::size_t>(length));
    return true;
}

std::string MakeStateFile(const std::string& body, uint32_t layoutVersion, uint64_t sequence)
{
    std::string bytes(kStateMagic, sizeof kStateMagic);
    // The same layout ParseStateFile checks, built in one allocation.
    bytes.reserve(kStateHeaderSize + body.size() + kChecksumSize);
    Put<uint32_t>(bytes, layoutVersion);
    Put<uint32_t>(bytes, kByteOrderMark);
    Put<uint64_t>(bytes, sequence);
    Put<uint64_t>(bytes, body.size());
    bytes += body;
    Put<uint32_t>(bytes, ChecksumOf(bytes, bytes.size()));
    return bytes;
}

std::string MakeLogHeader(uint64_t sequence, std::size_t entrySize)
{
    std::string bytes(kLogMagic, sizeof kLogMagic);
    Put<uint32_t>(bytes, kLogLayout);
    Put<uint32_t>(bytes, kByteOrderMark);
    Put<uint64_t>(bytes, sequence);
    Put<uint32_t>(bytes, static_cast<uint32_t>(entrySize));
    Put<uint32_t>(bytes, ChecksumOf(bytes, bytes.size()));
    return bytes;
}

std::string MakeLogEntry(const void* entry, std::size_t entrySize)
{
    std::string bytes(static_cast<const char*>(entry), entrySize);
    // A slot is the entry's bytes followed by their CRC32C, entrySize + 4 bytes; a mark carries
    // the inverted checksum instead.
    Put<uint32_t>(bytes, Crc32c(entry, entrySize));
    return bytes;
}

CStateStore::CStateStore(CFileSystem& fileSystem, std::string statePath, std::string logPath,
                         uint32_t layoutVersion, std::size_t entrySize)
    : m_fileSystem(fileSystem),
      m_statePath(std::move(statePath)),
      m_logPath(std::move(logPath)),
      m_layoutVersion(layoutVersion),
      m_entrySize(entrySize)
{
}

CStateStore::CLoaded CStateStore::load()
{
    CLoaded loaded;
    // All in-memory log state is reset first, so nothing from an earlier load or life leaks into
    // this one.
    m_sequence = 0;
    m_logWhole = 0;
    m_log.reset();
    m_logBroken = false;
    m_entrySlots.clear();
    m_torn.clear();
    m_replayOneByOne = false;
    m_deathSlot = SIZE_MAX;
    m_deaths = 0;

    // A log an earlier version left under its replay name goes back under
    // its own: its latest try is the one that holds it.
    if (!m_fileSystem.exists(m_logPath)) {
        // Only when the log is absent: the highest-numbered replay name present is moved back,
        // with at most one rename.
        for (int attempt = kOldReplayNames; attempt >= 1; --attempt) {
            if (m_fileSystem.exists(OldReplayName(m_logPath, attempt))) {
                m_fileSystem.renameFile(OldReplayName(m_logPath, attempt), m_logPath);
                break;
            }
        }
    }
    // Looked up after the rename, so a log that was moved back counts.
    const bool logExists = m_fileSystem.exists(m_logPath);

    std::string bytes;
    const int error = m_fileSystem.readFile(m_statePath, kMaxFileSize, bytes);
    // ENOENT means there is no state yet. Any other read error or parse failure sets found and a
    // refusal and returns before the log is read, so its records are never offered on top of an
    // unknown state.
    if (error != ENOENT) {
        loaded.found = true;
        if (error != 0) {
            loaded.refusal = std::string("cannot be read, error: ") + std::strerror(error);
            return loaded;
        }
        if (!ParseStateFile(bytes, m_layoutVersion, loaded.sequence, loaded.body, loaded.refusal)) {
            return loaded;
        }
        m_sequence = loaded.sequence;
    }
    std::string log;
    const int logError = logExists ? m_fileSystem.readFile(m_logPath, kMaxFileSize, log) : 0;
    uint64_t continues = 0;
    // With state 7 read, a log header naming 7 is read, one naming 6 is the state's predecessor
    // and is ignored, and one naming 5 is refused. Without a state file, a header naming anything
    // but 0 is refused.
    if (!logExists) {
        // Nothing logged since the state (or no life yet).
    } else if (logError != 0) {
        loaded.logRefusal = std::string("cannot be read, error: ") + std::strerror(logError);
    } else if (!ParseLogHeader(log, m_entrySize, continues)) {
        // No whole header: cut off by a crash as it was started afresh. Its
        // records, if any, are in the state.
    } else if (!loaded.found && continues != 0) {
        loaded.logRefusal = "its state file is missing";
    } else if (loaded.found && continues + 1 == loaded.sequence) {
        // The state's predecessor: a crash came between the state's rename
        // and the log's restart. Its records are in the state.
    } else if (continues != loaded.sequence) {
        loaded.logRefusal = "it continues state " + std::to_string(continues) + ", the state file is number " +
                            std::to_string(loaded.sequence);
    } else {
        readEntries(log, loaded);
        takeProgress(log, loaded);
    }
    // First records are read with or without a log, but not when the log is refused.
    if (loaded.logRefusal.empty()) {
        readReceived(loaded);
    }
    // coldLog: records were found even though no state file was.
    loaded.coldLog = !loaded.found && (!loaded.entries.empty() || !loaded.received.empty());
    return loaded;
}

void CStateStore::received(const void* entry)
{
    // The record goes to the file of first records before it can reach the log; m_ownReceived
    // keeps this slot so that a later readReceived in this process skips it.
    const std::string slot = MakeLogEntry(entry, m_entrySize);
    m_ownReceived = slot;
    std::unique_ptr<CWritableFile> file;
    int error = m_fileSystem.openFile(receivedPath(), CFileSystem::OpenMode::kContinue, file);
    if (error == 0) {
        error = file->append(slot.data(), slot.size());
    }
    if (error != 0) {
        // Reported through the log's flag, so one message covers both files.
        fail(receivedPath(), error, m_logReported);
    }
}

// First records of lives that died before they could log them, in the
// order received; the caller knows which of them came after the log.
void CStateStore::readReceived(CLoaded& loaded)
{
    // Refilled only by adoptReceived.
    m_pending.clear();
    std::string bytes;
    if (m_fileSystem.readFile(receivedPath(), kMaxFileSize, bytes) != 0) {
        return;
    }
    const std::size_t step = m_entrySize + kChecksumSize;
    // Whole slots only: a cut-short trailing slot and slots whose checksum fails are skipped.
    // Example: with 64-byte slots, 130 bytes give two slots and two leftover bytes.
    for (std::size_t at = 0; at + step <= bytes.size(); at += step) {
        const std::string slot = bytes.substr(at, step);
        // The comparison with m_ownReceived covers the checksum too.
        if (slot != m_ownReceived && Crc32c(slot.data(), m_entrySize) == Get<uint32_t>(slot, m_entrySize)) {
            loaded.received.push_back(slot.substr(0, m_entrySize));
        }
    }
}

bool CStateStore::adoptReceived(const std::vector<std::string>& entries)
{
    // A torn last append of the first of them is that record, kept whole
    // in the file of first records: nothing was lost there.
    bool tornIsFirst = !entries.empty() && !m_torn.empty();
    const std::string whole = entries.empty() ? std::string() : MakeLogEntry(entries.front().data(), m_entrySize);
    // Compared byte by byte over the torn tail, which is at most one slot long; a zero byte
    // matches anything, since the tail may end in bytes reserved ahead.
    for (std::size_t i = 0; tornIsFirst && i < m_torn.size(); ++i) {
        tornIsFirst = m_torn[i] == 0 || m_torn[i] == whole[i];
    }
    const std::size_t step = m_entrySize + kChecksumSize;
    for (const std::string& entry : entries) {
        // Each pending entry gets the slot it will take after the log's whole slots. Example:
        // 64-byte slots and m_logWhole 32 + 3 * 64 give slots 3, 4 and so on; with no log read,
        // numbering starts at 0.
        m_entrySlots.push_back((m_logWhole == 0 ? 0 : (m_logWhole - kLogHeaderSize) / step) + m_pending.size());
        m_pending.push_back(entry);
    }
    return tornIsFirst;
}

void CStateStore::forgetReceived()
{
    // Removed only while an unbroken log is open, so first records stay on disk whenever the log
    // could not take them.
    if (m_log != nullptr && !m_logBroken && m_fileSystem.exists(receivedPath())) {
        m_fileSystem.removeFile(receivedPath());
    }
}

void CStateStore::readEntries(const std::string& log, CLoaded& loaded)
{
    enum class Slot { kEntry, kMark, kZero, kBad };
    const std::size_t step = m_entrySize + kChecksumSize;
    std::vector<Slot> slots;
    for (std::size_t at = kLogHeaderSize; at + step <= log.size(); at += step) {
        // A mark carries the inverted checksum, so it never passes for an entry, and only its
        // magic tells it apart from damage.
        const uint32_t checksum = Crc32c(log.data() + at, m_entrySize);
        const uint32_t stored = Get<uint32_t>(log, at + m_entrySize);
        const bool markMagic = m_entrySize >= kMarkSize && std::memcmp(log.data() + at, kMarkMagic, 8) == 0;
        if (stored == checksum) {
            slots.push_back(Slot::kEntry);
        } else if (stored == ~checksum && markMagic) {
            slots.push_back(Slot::kMark);
        } else if (AllZero(log.data() + at, step)) {
            slots.push_back(Slot::kZero);
        } else {
            slots.push_back(Slot::kBad);
        }
    }
    std::size_t whole = 0;  // slots up to the last whole one
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == Slot::kEntry || slots[i] == Slot::kMark) {
            whole = i + 1;
        }
    }
    // The log's usable length: the header plus every slot up to the last entry or mark. beginLife
    // reopens the log there.
    m_logWhole = kLogHeaderSize + whole * step;

    const auto markHole = [&](std::size_t slot) {
        const std::size_t at = kLogHeaderSize + slot * step;
        CLogHole hole;
        hole.kind = CLogHole::Kind::kNotLogged;
        hole.before = loaded.entries.size();
        hole.slot = slot;
        // The fields sit at the offsets where writeMark puts them.
        hole.count = Get<int64_t>(log, at + 8);
        hole.first = GetTime(log, at + 16);
        hole.last = GetTime(log, at + 32);
        hole.error = Get<int32_t>(log, at + 48);
        loaded.holes.push_back(hole);
    };
    // One record lost at slot, before the next entry.
    const auto lostOne = [&loaded](CLogHole::Kind kind, std::size_t slot) {
        CLogHole hole;
        hole.kind = kind;
        hole.before = loaded.entries.size();
        hole.slot = slot;
        hole.count = 1;
        loaded.holes.push_back(hole);
    };
    // Within the whole slots, entries are kept with their slot numbers in m_entrySlots, parallel
    // to entries, and marks become not-logged holes.
    for (std::size_t i = 0; i < whole; ++i) {
        const std::size_t at = kLogHeaderSize + i * step;
        if (slots[i] == Slot::kEntry) {
            loaded.entries.emplace_back(log, at, m_entrySize);
            m_entrySlots.push_back(i);
        } else if (slots[i] == Slot::kMark) {
            markHole(i);
        } else if (!loaded.holes.empty() && loaded.holes.back().kind == CLogHole::Kind::kDamaged &&
                   loaded.holes.back().slot + static_cast<std::size_t>(loaded.holes.back().count) == i) {
            // Example: damaged slots 4 and 5 give one hole at slot 4 with count 2, before the same
            // entry.
            ++loaded.holes.back().count;
        } else {
            lostOne(CLogHole::Kind::kDamaged, i);
        }
    }
    // After the last whole slot: zero bytes reserved ahead, or the append a
    // crash cut short. A mark is rewritten in place, so a crash may leave
    // it torn: its magic still says what it was.
    const std::size_t tail = kLogHeaderSize + whole * step;
    // Nonzero bytes past the last whole slot are either a mark torn while being rewritten in
    // place, if a whole slot with the mark magic is there, or an append that a crash cut short.
    if (tail < log.size() && !AllZero(log.data() + tail, log.size() - tail)) {
        if (tail + step <= log.size() && m_entrySize >= kMarkSize &&
            std::memcmp(log.data() + tail, kMarkMagic, 8) == 0) {
            markHole(whole);
        } else {
            // Kept so that adoptReceived can compare it with the first received record.
            m_torn.assign(log, tail, std::min(step, log.size() - tail));
            lostOne(CLogHole::Kind::kTorn, whole);
        }
    }
}

void CStateStore::takeProgress(const std::string& log, CLoaded& loaded)
{
    std::string progress;
    // Valid only at its full size, with its magic, its checksum and the sequence of the state just
    // read; a progress file of any other state names slots of another log.
    if (m_fileSystem.readFile(progressPath(), kProgressSize, progress) != 0 || progress.size() != kProgressSize ||
        std::memcmp(progress.data(), kProgressMagic, 8) != 0 ||
        Get<uint32_t>(progress, 36) != ChecksumOf(progress, 36) || Get<uint64_t>(progress, 8) != m_sequence) {
        // None, or cut short by the death it would tell of: nobody is blamed.
        return;
    }
    const uint64_t first = Get<uint64_t>(progress, 16);
    const uint64_t end = Get<uint64_t>(progress, 24);
    // Any valid progress file means a replay died, so this replay writes progress entry by entry.
    m_replayOneByOne = true;
    if (end != first + 1) {
        // It died somewhere in a span: this replay finds out where.
        return;
    }
    m_deathSlot = static_cast<std::size_t>(first);
    // Deaths already counted at this slot plus the one that left this file. Example: a stored 1
    // gives 2; the entry is set aside once the sum reaches kReplayDeaths.
    m_deaths = Get<uint32_t>(progress, 32) + 1;
    const auto it = std::find(m_entrySlots.begin(), m_entrySlots.end(), m_deathSlot);
    // A death slot that holds no entry, such as a damaged one, is not set aside.
    if (m_deaths < static_cast<uint32_t>(kReplayDeaths) || it == m_entrySlots.end()) {
        return;
    }
    // Replays died at this entry again and again: it goes, and the rest is
    // replayed without it.
    const std::size_t index = static_cast<std::size_t>(it - m_entrySlots.begin());
    CLogHole hole;
    hole.kind = CLogHole::Kind::kSetAside;
    hole.before = index;
    hole.slot = m_deathSlot;
    hole.count = 1;
    hole.entry = loaded.entries[index];
    const int number = freeAsideNumber();
    const std::string aside = m_logPath + ".refused" + std::to_string(number);
    std::unique_ptr<CWritableFile> file;
    // The aside file holds the log's header and this one slot: a one-entry log of the same state.
    const std::string bytes = log.substr(0, kLogHeaderSize) + MakeLogEntry(hole.entry.data(), m_entrySize);
    int error = m_fileSystem.openFile(aside, CFileSystem::OpenMode::kNew, file);
    if (error == 0) {
        error = file->append(bytes.data(), bytes.size());
    }
    if (error == 0) {
        hole.aside = aside;
    } else {
        // The entry still leaves the replay; the hole then names no aside file.
        fail(aside, error, m_progressReported);
    }
    // The entry and its slot are removed, and every later hole moves one entry earlier.
    loaded.entries.erase(loaded.entries.begin() + static_cast<std::ptrdiff_t>(index));
    m_entrySlots.erase(it);
    for (CLogHole& later : loaded.holes) {
        if (later.before > index) {
            --later.before;
        }
    }
    // Inserted in slot order among the other holes.
    const auto at = std::find_if(loaded.holes.begin(), loaded.holes.end(),
                                 [&](const CLogHole& other) { return other.slot > hole.slot; });
    loaded.holes.insert(at, hole);
    // Cleared so that replaying writes no death count for this slot.
    m_deathSlot = SIZE_MAX;
    m_deaths = 0;
}

int CStateStore::freeAsideNumber() const
{
    // The smallest number free for both names, so a state and its log set aside together share it.
    int number = 1;
    while (m_fileSystem.exists(m_statePath + ".refused" + std::to_string(number)) ||
           m_fileSystem.exists(m_logPath + ".refused" + std::to_string(number))) {
        ++number;
    }
    return number;
}

bool CStateStore::moveAside(const std::string& path, int number, const std::string& base, std::string& aside,
                            std::string& error)
{
    aside.clear();
    // A missing file counts as moved, with an empty aside path.
    if (!m_fileSystem.exists(path)) {
        return true;
    }
    aside = base + ".refused" + std::to_string(number);
    if (const int failed = m_fileSystem.renameFile(path, aside)) {
        error = std::strerror(failed);
        return false;
    }
    return true;
}

bool CStateStore::setAside(std::string& stateAside, std::string& logAside, std::string& error)
{
    const int number = freeAsideNumber();
    // The state goes first: if its rename fails, the log stays too and m_sequence is unchanged.
    if (!moveAside(m_statePath, number, m_statePath, stateAside, error)) {
        return false;
    }
    // No state is in force now, so the next log header names 0.
    m_sequence = 0;
    return setAsideLog(number, logAside, error);
}

bool CStateStore::setAsideLog(std::string& logAside, std::string& error)
{
    return setAsideLog(freeAsideNumber(), logAside, error);
}

bool CStateStore::setAsideLog(int number, std::string& logAside, std::string& error)
{
    // Closed before the rename.
    m_log.reset();
    if (!moveAside(m_logPath, number, m_logPath, logAside, error)) {
        return false;
    }
    // With the log gone, its bookkeeping and progress file go too, so beginLife starts a fresh log
    // and no entry of the moved log is blamed.
    m_logWhole = 0;
    m_logBroken = false;
    m_entrySlots.clear();
    m_pending.clear();
    if (m_fileSystem.exists(progressPath())) {
        m_fileSystem.removeFile(progressPath());
    }
    return true;
}

int CStateStore::beginLife()
{
    // Returns at once when a log is already open.
    if (m_log != nullptr) {
        return 0;
    }
    int error = 0;
    // No whole slots are known: a fresh log with a new header.
    if (m_logWhole == 0) {
        error = startLog();
    } else {
        // After its whole slots: a torn last append is cut away, never
        // followed by entries that a reader would then not reach.
        error = m_fileSystem.openRecordLog(m_logPath, m_logWhole, m_log);
        m_lastSync = WallSeconds();
    }
    if (error != 0) {
        // A log that cannot be opened leaves the store broken with no log, so later appends are
        // dropped without a mark.
        m_log.reset();
        m_logBroken = true;
        fail(m_logPath, error, m_logReported);
        return error;
    }
    // Pending first records take the slots adoptReceived gave them; they carry no time, so a mark
    // counting them has zero times.
    for (const std::string& entry : m_pending) {
        append(entry.data(), {});
    }
    m_pending.clear();
    return 0;
}

void CStateStore::writeProgress(std::size_t first, std::size_t end, uint32_t deaths)
{
    if (m_progress == nullptr) {
        return;
    }
    // Follows the progress layout: sequence, first slot, end slot, deaths, checksum.
    std::string bytes(kProgressMagic, sizeof kProgressMagic);
    Put<uint64_t>(bytes, m_sequence);
    Put<uint64_t>(bytes, first);
    Put<uint64_t>(bytes, end);
    Put<uint32_t>(bytes, deaths);
    Put<uint32_t>(bytes, ChecksumOf(bytes, bytes.size()));
    // Cut back, then written: a death in between leaves an empty file, which
    // blames nobody.
    int error = m_progress->truncate(0);
    if (error == 0) {
        error = m_progress->append(bytes.data(), bytes.size());
    }
    if (error != 0) {
        // No more progress is written after a failure.
        m_progress.reset();
        fail(progressPath(), error, m_progressReported);
    }
}

void CStateStore::beginReplay(std::size_t entries)
{
    m_replayMarked = 0;
    // Progress is kept only when the replay covers exactly the entries load found, each mapped to
    // a slot.
    if (entries == 0 || entries != m_entrySlots.size()) {
        return;
    }
    if (const int error = m_fileSystem.openFile(progressPath(), CFileSystem::OpenMode::kReplace, m_progress)) {
        m_progress.reset();
        fail(progressPath(), error, m_progressReported);
    }
}

void CStateStore::replaying(std::size_t entry)
{
    // Entries already covered by a span written earlier write nothing.
    if (m_progress == nullptr || entry < m_replayMarked || entry >= m_entrySlots.size()) {
        return;
    }
    const std::size_t slot = m_entrySlots[entry];
    if (m_replayOneByOne) {
        // One by one: the range is the entry's own slot, with the death count only for the slot
        // that died before.
        writeProgress(slot, slot + 1, slot == m_deathSlot ? m_deaths : 0);
        m_replayMarked = entry + 1;
        return;
    }
    // Span: one write covers up to kReplaySpan entries. Example: slots 0, 1, 3, 4 and a span of 3
    // at entry 0 write first 0 and end 4, and entries 1 and 2 then write nothing.
    m_replayMarked = std::min(entry + kReplaySpan, m_entrySlots.size());
    writeProgress(slot, m_entrySlots[m_replayMarked - 1] + 1, 0);
}

void CStateStore::endReplay()
{
    if (m_progress == nullptr) {
        return;
    }
    m_progress.reset();
    // A finished replay leaves no progress file, so the next start replays in spans.
    m_fileSystem.removeFile(progressPath());
}

void CStateStore::fail(const std::string& path, int error, bool& reported)
{
    // One message per failing file until recovered clears the flag.
    if (!reported) {
        std::cout << "Cannot write file " << path << ", error: " << std::strerror(error) << std::endl;
    }
    reported = true;
}

void CStateStore::recovered(const std::string& path, bool& reported)
{
    if (reported) {
        std::cout << "File " << path << " is written again" << std::endl;
    }
    reported = false;
}

int CStateStore::writeStateFile(const std::string& bytes)
{
    const std::string temporary = m_statePath + ".tmp";
    // A temporary file left by a failed attempt is removed before it is opened anew.
    if (m_fileSystem.exists(temporary)) {
        m_fileSystem.removeFile(temporary);
    }
    std::unique_ptr<CWritableFile> file;
    int error = m_fileSystem.openFile(temporary, CFileSystem::OpenMode::kNew, file);
    if (error != 0) {
        return error;
    }
    error = file->append(bytes.data(), bytes.size());
    if (error == 0) {
        // Synced before the rename, so the state's name never points at bytes not yet on disk.
        error = file->sync();
    }
    file.reset();
    if (error == 0) {
        error = m_fileSystem.renameFile(temporary, m_statePath);
    }
    if (error != 0) {
        // On failure, the state in force keeps its name and the temporary file is removed.
        m_fileSystem.removeFile(temporary);
        return error;
    }
    // The rename itself must outlive a power loss, or the next start would
    // find the previous state with a log already started for this one.
    return m_fileSystem.syncDirectory(DirectoryOf(m_statePath));
}

int CStateStore::startLog()
{
    m_log.reset();
    m_logBroken = false;
    m_logWhole = 0;
    m_entrySlots.clear();
    // Each restart counts a new log generation.
    ++m_logGeneration;
    int error = m_fileSystem.openRecordLog(m_logPath, 0, m_log);
    if (error == 0) {
        const std::string header = MakeLogHeader(m_sequence, m_entrySize);
        error = m_log->append(header.data(), header.size());
    }
    if (error != 0) {
        m_log.reset();
    }
    // The sync interval runs from the log's start, even when opening it failed.
    m_lastSync = WallSeconds();
    return error;
}

bool CStateStore::writeState(const std::string& body)
{
    // The new state gets the next sequence number; only once it is in place does the log restart
    // with a header naming it.
    const int error = writeStateFile(MakeStateFile(body, m_layoutVersion, m_sequence + 1));
    if (error != 0) {
        // The state in force and its log go on.
        fail(m_statePath, error, m_stateReported);
        return false;
    }
    recovered(m_statePath, m_stateReported);
    ++m_sequence;
    if (const int logError = startLog()) {
        // Without a log, the store is broken with no file to mark, so records are dropped until a
        // later log starts.
        m_logBroken = true;
        fail(m_logPath, logError, m_logReported);
    } else {
        recovered(m_logPath, m_logReported);
    }
    // The replay's records are in the state now.
    m_progress.reset();
    if (m_fileSystem.exists(progressPath())) {
        m_fileSystem.removeFile(progressPath());
    }
    return true;
}

void CStateStore::writeMark()
{
    std::string mark(kMarkMagic, sizeof kMarkMagic);
    Put<int64_t>(mark, m_notLogged);
    PutTime(mark, m_firstNotLogged);
    PutTime(mark, m_lastNotLogged);
    Put<int32_t>(mark, m_brokenError);
    // Padded to the entry size, then followed by the inverted checksum over those bytes, as
    // readEntries expects.
    mark.resize(m_entrySize, '\0');
    Put<uint32_t>(mark, ~Crc32c(mark.data(), m_entrySize));
    // The first mark of a break is appended at m_markAt; later ones rewrite it in place, so one
    // mark per break holds the latest count and times.
    const int error = m_log->size() == m_markAt ? m_log->appendMark(mark.data(), mark.size())
                                                : m_log->rewrite(m_markAt, mark.data(), mark.size());
    if (error != 0) {
        // Not even the mark fits: the next start finds the log's end.
        m_log.reset();
    }
}

void CStateStore::markBroken(int error)
{
    m_logBroken = true;
    fail(m_logPath, error, m_logReported);
    // Without a log, or with entries too small to hold a mark, there is nothing to mark and the
    // log is closed.
    if (m_log == nullptr || m_entrySize < kMarkSize) {
        m_log.reset();
        return;
    }
    // A failed append may have left part of its bytes: they go.
    m_log->truncate(m_markAt);
    // The mark starts with no record counted; the caller's next append counts the failed record.
    m_notLogged = 0;
    m_firstNotLogged = {};
    m_lastNotLogged = {};
    m_brokenError = error;
    writeMark();
}

void CStateStore::append(const void* entry, const struct timespec& time)
{
    // While broken, each record only updates the count and times in the mark; nothing else is
    // written.
    if (m_logBroken) {
        if (m_log != nullptr) {
            if (m_notLogged == 0) {
                m_firstNotLogged = time;
            }
            ++m_notLogged;
            m_lastNotLogged = time;
            writeMark();
        }
        return;
    }
    if (m_log == nullptr) {
        return;
    }
    m_entry.assign(static_cast<const char*>(entry), m_entrySize);
    Put<uint32_t>(m_entry, Crc32c(entry, m_entrySize));
    // Where this slot begins: a mark for a failed append goes here.
    m_markAt = m_log->size();
    if (const int error = m_log->append(m_entry.data(), m_entry.size())) {
        markBroken(error);
        append(entry, time);  // counted in the mark
        return;
    }
    const double now = WallSeconds();
    // Synced at most once per kSyncInterval, so records since the last sync can be lost to a power
    // loss.
    if (now - m_lastSync >= kSyncInterval) {
        m_lastSync = now;
        if (const int error = m_log->sync()) {
            // The entry is in the log, but the log may not outlive a power
            // loss: it takes no more, and says so.
            m_markAt = m_log->size();
            markBroken(error);
        }
    }
}
