#include "service/report/state_store.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "service/report/crc32c.h"

namespace {

const char kStateMagic[8] = {'S', 'G', 'S', 'T', 'A', 'T', 'E', '\0'};
const char kLogMagic[8] = {'S', 'G', 'R', 'E', 'C', 'L', 'O', 'G'};
constexpr uint32_t kByteOrderMark = 0x0A0B0C0Du;
constexpr uint32_t kLogLayout = 1;
constexpr std::size_t kStateHeaderSize = 32;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kChecksumSize = 4;
// The log is synced at most this often (seconds of wall time).
constexpr double kSyncInterval = 1.0;

template <typename T>
void Put(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T Get(const std::string& bytes, std::size_t at)
{
    T value;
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

std::string ReplayName(const std::string& logPath, int attempt)
{
    return logPath + ".replay" + std::to_string(attempt);
}

// The sequence number a log header names, or false for no whole header.
bool ParseLogHeader(const std::string& bytes, std::size_t entrySize, uint64_t& sequence)
{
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
    if (bytes.empty()) {
        problem = "empty";
        return false;
    }
    if (bytes.size() < sizeof kStateMagic || std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0) {
        problem = "not a state file";
        return false;
    }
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
        problem = "damaged: " + std::to_string(bytes.size()) + " bytes where its header announces " +
                  std::to_string(length + kStateHeaderSize + kChecksumSize);
        return false;
    }
    const std::size_t end = bytes.size() - kChecksumSize;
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
    Put<uint32_t>(bytes, Crc32c(entry, entrySize));
    return bytes;
}

CStateStore::CStateStore(CFileSystem& fileSystem, std::string statePath, std::string logPath,
                         uint32_t layoutVersion, std::size_t entrySize)
    : m_fileSystem(fileSystem),
      m_statePath(std::move(statePath)),
      m_logPath(std::move(logPath)),
      m_layoutVersion(layoutVersion),
      m_entrySize(entrySize),
      m_logName(m_logPath)
{
}

CStateStore::CLoaded CStateStore::load()
{
    CLoaded loaded;
    m_sequence = 0;
    m_logWhole = 0;

    // The log under its name, or under the name of its latest replay.
    m_logName = m_logPath;
    m_attempts = 0;
    for (int attempt = kReplayAttempts; attempt >= 1; --attempt) {
        if (m_fileSystem.exists(ReplayName(m_logPath, attempt))) {
            m_logName = ReplayName(m_logPath, attempt);
            m_attempts = attempt;
            break;
        }
    }
    const bool logExists = m_fileSystem.exists(m_logName);

    std::string bytes;
    const int error = m_fileSystem.readFile(m_statePath, kMaxFileSize, bytes);
    if (error == ENOENT) {
        if (logExists) {
            loaded.logRefusal = "its state file is missing";
        }
        return loaded;
    }
    loaded.found = true;
    if (error != 0) {
        loaded.refusal = std::string("cannot be read, error: ") + std::strerror(error);
        return loaded;
    }
    if (!ParseStateFile(bytes, m_layoutVersion, loaded.sequence, loaded.body, loaded.refusal)) {
        return loaded;
    }
    m_sequence = loaded.sequence;
    if (!logExists) {
        return loaded;
    }

    std::string log;
    const int logError = m_fileSystem.readFile(m_logName, kMaxFileSize, log);
    uint64_t continues = 0;
    if (logError != 0) {
        loaded.logRefusal = std::string("cannot be read, error: ") + std::strerror(logError);
    } else if (!ParseLogHeader(log, m_entrySize, continues) || continues + 1 == loaded.sequence) {
        // No whole header: cut off by a crash as it was started afresh. The
        // state's predecessor: a crash came between the state's rename and
        // the log's restart. Either way its records are in the state.
    } else if (continues != loaded.sequence) {
        loaded.logRefusal = "it continues state " + std::to_string(continues) + ", the state file is number " +
                            std::to_string(loaded.sequence);
    } else if (m_attempts >= kReplayAttempts) {
        loaded.logRefusal = std::to_string(m_attempts) + " replays of it did not finish";
    } else {
        // Whole entries up to the first that is not: a crash cuts the last
        // append short, and nothing after a bad entry can be trusted.
        const std::size_t step = m_entrySize + kChecksumSize;
        std::size_t at = kLogHeaderSize;
        for (; at + step <= log.size(); at += step) {
            if (Crc32c(log.data() + at, m_entrySize) != Get<uint32_t>(log, at + m_entrySize)) {
                break;
            }
            loaded.entries.emplace_back(log, at, m_entrySize);
        }
        m_logWhole = at;
    }
    return loaded;
}

int CStateStore::freeAsideNumber() const
{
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
    if (!moveAside(m_statePath, number, m_statePath, stateAside, error)) {
        return false;
    }
    m_sequence = 0;
    return setAsideLog(number, logAside, error);
}

bool CStateStore::setAsideLog(std::string& logAside, std::string& error)
{
    return setAsideLog(freeAsideNumber(), logAside, error);
}

bool CStateStore::setAsideLog(int number, std::string& logAside, std::string& error)
{
    if (!moveAside(m_logName, number, m_logPath, logAside, error)) {
        return false;
    }
    m_logName = m_logPath;
    m_attempts = 0;
    return true;
}

void CStateStore::beginReplay()
{
    const std::string next = ReplayName(m_logPath, m_attempts + 1);
    if (m_fileSystem.renameFile(m_logName, next) == 0) {
        m_logName = next;
        ++m_attempts;
    }
}

void CStateStore::fail(const std::string& path, int error, bool& reported)
{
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
        error = file->sync();
    }
    file.reset();
    if (error == 0) {
        error = m_fileSystem.renameFile(temporary, m_statePath);
    }
    if (error != 0) {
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
    int error = m_fileSystem.openRecordLog(m_logPath, 0, m_log);
    if (error == 0) {
        const std::string header = MakeLogHeader(m_sequence, m_entrySize);
        error = m_log->append(header.data(), header.size());
    }
    if (error != 0) {
        m_log.reset();
    }
    m_lastSync = WallSeconds();
    return error;
}

// The log of the state in force goes on: after a replay whose state could
// not be written, and for the first appends of a life that took a state.
int CStateStore::reopenLog()
{
    if (m_logName != m_logPath) {
        if (const int error = m_fileSystem.renameFile(m_logName, m_logPath)) {
            return error;
        }
        m_logName = m_logPath;
        m_attempts = 0;
    }
    if (m_logWhole == 0) {
        // No log of this state was taken: it starts afresh.
        return startLog();
    }
    // After its whole entries: a torn last append is cut away, never
    // followed by entries that a reader would then not reach.
    return m_fileSystem.openRecordLog(m_logPath, m_logWhole, m_log);
}

bool CStateStore::writeState(const std::string& body)
{
    const int error = writeStateFile(MakeStateFile(body, m_layoutVersion, m_sequence + 1));
    if (error != 0) {
        fail(m_statePath, error, m_stateReported);
        if (m_sequence != 0 && m_log == nullptr && !m_logBroken) {
            if (const int logError = reopenLog()) {
                m_log.reset();
                m_logBroken = true;
                fail(m_logPath, logError, m_logReported);
            }
        }
        return false;
    }
    recovered(m_statePath, m_stateReported);
    ++m_sequence;
    const std::string replayed = m_logName;
    if (const int logError = startLog()) {
        fail(m_logPath, logError, m_logReported);
    } else {
        recovered(m_logPath, m_logReported);
    }
    if (replayed != m_logPath) {
        // Its records are in the state now.
        m_fileSystem.removeFile(replayed);
    }
    m_logName = m_logPath;
    m_attempts = 0;
    return true;
}

void CStateStore::append(const void* entry)
{
    if (m_log == nullptr || m_logBroken) {
        return;
    }
    m_entry.assign(static_cast<const char*>(entry), m_entrySize);
    Put<uint32_t>(m_entry, Crc32c(entry, m_entrySize));
    int error = m_log->append(m_entry.data(), m_entry.size());
    if (error == 0) {
        const double now = WallSeconds();
        if (now - m_lastSync >= kSyncInterval) {
            error = m_log->sync();
            m_lastSync = now;
        }
    }
    if (error != 0) {
        m_logBroken = true;
        fail(m_logPath, error, m_logReported);
    }
}
