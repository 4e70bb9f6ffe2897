#include "tools/input_provider/input_player.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "records/kelvo_output.h"
#include "records/queue_definition.h"
#include "tools/input_provider/archive_file.h"
#include "tools/input_provider/player_stop.h"

namespace {

// One line of the record layout, flushed at once like every console line.
void PrintLayoutLine(const char* format, size_t value)
{
    std::printf(format, static_cast<unsigned long>(value));
    std::fflush(stdout);
}

// Record layout, printed at start so that a run's log shows which layout the
// player was built with; the values come from the shared declarations.
void PrintLayout()
{
    PrintLayoutLine("sizeof(struct CKelvoInput): %lu\n", sizeof(CKelvoInput));
    PrintLayoutLine("sizeof(struct CKelvoOutput): %lu\n", sizeof(CKelvoOutput));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_LongitudinalDisplacement): %lu\n",
                    offsetof(CKelvoOutput, m_LongitudinalDisplacement));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_LateralDisplacement): %lu\n",
                    offsetof(CKelvoOutput, m_LateralDisplacement));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_LongitudinalSqueezing): %lu\n",
                    offsetof(CKelvoOutput, m_LongitudinalSqueezing));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_AngleOfRotation): %lu\n", offsetof(CKelvoOutput, m_AngleOfRotation));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_Dxd): %lu\n", offsetof(CKelvoOutput, m_Dxd));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_Dyd): %lu\n", offsetof(CKelvoOutput, m_Dyd));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_MCPLongitudalDisplacement): %lu\n",
                    offsetof(CKelvoOutput, m_MCPLongitudalDisplacement));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_MCPLateralDisplacement): %lu\n",
                    offsetof(CKelvoOutput, m_MCPLateralDisplacement));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_CorrectnessFlag): %lu\n", offsetof(CKelvoOutput, m_CorrectnessFlag));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_MCPCorrectnessFlag): %lu\n",
                    offsetof(CKelvoOutput, m_MCPCorrectnessFlag));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_AbsTemperatureHot): %lu\n",
                    offsetof(CKelvoOutput, m_AbsTemperatureHot));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_AbsTemperatureCold): %lu\n",
                    offsetof(CKelvoOutput, m_AbsTemperatureCold));
    PrintLayoutLine("  offsetof(CKelvoOutput,m_AlarmsFlag): %lu\n", offsetof(CKelvoOutput, m_AlarmsFlag));
}

int NeedFileFilter(const struct dirent* entry)
{
    return needFile(entry) ? 1 : 0;
}

// The list of files to replay for a path: a folder's matching files, or the
// one file named.
void BuildFileList(const std::string& path, mode_t mode, std::vector<std::string>& files)
{
    if (S_ISDIR(mode)) {
        std::cout << "GetFileList start" << std::endl;
        GetFileList(path, files);
    } else if (S_ISREG(mode)) {
        files.push_back(path);
    } else {
        std::cout << path << " no file and no dir. mode = " << (mode & 0xF000) << std::endl;
    }
}

// A send waits for room in slices. The first is long enough that a player
// faster than the service (the normal case: the queue is full and the service
// takes a record within microseconds) never flushes its console for a wait;
// after it the console is brought up to date. The later ones are short enough
// that a stop signal which came just before a slice began (and so could not
// cut it short) is acted on within a fifth of a second.
constexpr long kFirstWaitSliceNs = 20 * 1000 * 1000;
constexpr long kWaitSliceNs = 200 * 1000 * 1000;

struct timespec Later(struct timespec time, long nanoseconds)
{
    time.tv_nsec += nanoseconds;
    while (time.tv_nsec >= 1000 * 1000 * 1000) {
        time.tv_nsec -= 1000 * 1000 * 1000;
        ++time.tv_sec;
    }
    return time;
}

// A per-record console line "<text><number>". It goes into stdout's buffer
// (std::cout writes through the same buffer, so the order of all lines is
// kept): flushed at the line end on a terminal, else when the buffer is full,
// before a long wait, and on every way out.
template <std::size_t N>
void PrintRecordLine(const char (&text)[N], int64_t number)
{
    char line[N + 24];
    std::memcpy(line, text, N - 1);
    char* end = std::to_chars(line + N - 1, line + sizeof(line) - 1, number).ptr;
    *end++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
}

int Play(int argc, char** argv, double paceFactor)
{
    std::string path;
    if (read_args(argc, argv, path) != 0) {
        return kPlayerExitFailure;
    }
    std::cout << "Process dir (file) " << path << std::endl;
    PrintLayout();

    // Only a queue this player made is removed when it ends: a queue the
    // monitor (or another producer) made is theirs, and a refused or unopened
    // one is left exactly as it was found.
    bool created = false;
    const mqd_t mq = OpenInputQueue(O_WRONLY, &created);
    if (mq == static_cast<mqd_t>(-1)) {
        const int error = errno;
        std::cout << "failed to open mq, error: " << std::strerror(error) << std::endl;
        return kPlayerExitFailure;
    }

    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        std::cerr << "input_player: " << path << ": " << std::strerror(error) << std::endl;
        return kPlayerExitFailure;
    }
    std::vector<std::string> files;
    BuildFileList(path, info.st_mode, files);
    std::cout << std::endl << std::endl;
    for (const std::string& file : files) {
        std::cout << file << std::endl;
    }

    // The reader's block state and the first-record flag run across files.
    CArchiveReader reader(std::cout);
    int64_t firstRecordFlag = 1;
    CReplayPace pace(paceFactor);
    for (const std::string& file : files) {
        ReplayFile(file, mq, reader, firstRecordFlag, &pace);
    }

    CloseQueue(mq, InputQueueName(), created);
    return kPlayerExitSuccess;
}

}  // namespace

int read_args(int argc, char** argv, std::string& path)
{
    if (argc < 2) {
        std::cout << "incorrect input parameters" << std::endl;
        std::cout << "usage:" << std::endl;
        std::cout << argv[0] << " input_file_path" << std::endl;
        return 1;
    }
    path = argv[1];
    std::cout << "input_folder = " << path << std::endl;
    std::cout << "parameters count = " << argc << std::endl;
    return 0;
}

bool needFile(const struct dirent* entry)
{
    return entry != nullptr && std::strncmp(entry->d_name, szMask, std::strlen(szMask)) == 0;
}

int GetFileList(const std::string& folder, std::vector<std::string>& files, std::ostream& console)
{
    files.clear();
    struct dirent** entries = nullptr;
    const int count = scandir(folder.c_str(), &entries, NeedFileFilter, alphasort);
    if (count < 0) {
        const int error = errno;
        console << "scandir failed: " << std::strerror(error) << std::endl;
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = entries[i]->d_name;
        std::free(entries[i]);
        const std::string fullPath = folder + "/" + name;
        struct stat info {};
        if (stat(fullPath.c_str(), &info) != 0) {
            const int error = errno;
            console << "stat failed: " << std::strerror(error) << std::endl;
        } else if (S_ISDIR(info.st_mode)) {
            console << name << " is directory" << std::endl;
        } else if (S_ISREG(info.st_mode)) {
            console << name << " is file" << std::endl;
            files.push_back(fullPath);
        } else {
            console << "is anybody" << std::endl;
        }
    }
    std::free(entries);
    return 0;
}

int GetFileList(const std::string& folder, std::vector<std::string>& files)
{
    return GetFileList(folder, files, std::cout);
}

int write_to_mq(mqd_t mq, const CKelvoInput& record)
{
    // The player keeps no clock of its own; the realtime clock only times the
    // slices of a wait for room in the queue.
    struct timespec now {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        const int error = errno;
        std::cout << "clock_gettime() failed, errno = " << error << std::endl;
        return 1;
    }
    // Blocks while the queue is full, like a plain send, but in slices, so
    // that a long wait shows the console up to date and a stop signal that
    // came just before a slice is not waited out.
    struct timespec deadline = Later(now, kFirstWaitSliceNs);
    for (;;) {
        StopIfRequested();
        if (mq_timedsend(mq, reinterpret_cast<const char*>(&record), sizeof(record), 0, &deadline) == 0) {
            return 0;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != ETIMEDOUT) {
            std::cout << "failed to write sensors data to mq, errno = " << error << std::endl;
            return 1;
        }
        std::fflush(stdout);
        if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
            const int clockError = errno;
            std::cout << "clock_gettime() failed, errno = " << clockError << std::endl;
            return 1;
        }
        deadline = Later(now, kWaitSliceNs);
    }
}

void ReplayFile(const std::string& path, mqd_t mq, CArchiveReader& reader, int64_t& firstRecordFlag,
                CReplayPace* pace)
{
    // Read-only: plant archives are normally read-only, and a file that cannot
    // be opened simply yields no block.
    CArchiveFile file(path);
    std::cout << "Process file " << path << std::endl;
    const int64_t fileDate = get_DateFromFileName(path);
    std::cout << "lCurDate =  " << fileDate << std::endl;

    CKelvoInput record {};
    emulation_input chunk {};
    for (;;) {
        StopIfRequested();
        chunk.m_TimeStamp.tv_sec = fileDate;
        chunk.m_TimeStamp.tv_nsec = 0;
        if (reader.read_input_chunk(file, chunk) < kChannelCount) {
            std::cout << "Input file ended prematurely" << std::endl;
            break;
        }
        std::memcpy(&record, &chunk, sizeof(chunk));
        // Waited out before the record's lines, so that a stop in the wait
        // leaves a log of the records sent.
        if (pace != nullptr && pace->paced()) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            WaitUntilDue(pace->dueTime(record.m_TimeStamp, now));
        }
        const int64_t fromDayStart = static_cast<int64_t>(
            static_cast<uint64_t>(record.m_TimeStamp.tv_sec) - static_cast<uint64_t>(fileDate));
        if (fromDayStart % 3600 == 0) {
            PrintRecordLine("Time from day start ", fromDayStart / 3600);
        }
        record.m_readInitValueFromFile = firstRecordFlag;
        PrintRecordLine("rInputData.m_readInitValueFromFile = ", record.m_readInitValueFromFile);
        if (write_to_mq(mq, record) != 0) {
            std::cout << "Failed to write data to mq" << std::endl;
            break;
        }
        firstRecordFlag = 0;
    }
}

int RunInputPlayer(int argc, char** argv, double pace)
{
    InstallStopHandlers();
    const int status = Play(argc, argv, pace);
    // A stop that came after the last send still ends the player by its signal.
    StopIfRequested();
    return status;
}
