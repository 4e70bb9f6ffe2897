/*
 * Keeps one COutputFile per output folder for each suffix, names the files and their month folders
 * by the report manager's current time, and applies the day rule to every record. Before a record
 * is written, checkAndUpdateOutputPath gives DecideDay the record's date and seconds, switches
 * every suffix's files when the verdict asks for it, and marks a held-out record, which
 * isLateRecord then reports. addOutputStream must run before any per-suffix call, since those use
 * map at() and throw for an unknown suffix. The empty virtual hooks let a derived module write
 * headers and trailers around each open, close and snapshot.
 */
#include "service/report/kelvo_module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// prefix, number, then the year, month and (when withDay) day of the time.
// The year is counted in long: a record's time stamp may be as late as the
// last year a struct tm holds, and that year plus 1900 is no int.
std::string DatedName(const std::string& prefix, int number, const struct tm& time, bool withDay)
{
    // With the defaults the result looks like qrm2_YYYY_MM for a month folder and qrm2_YYYY_MM_DD
    // for a file prefix, with the year printed from a long.
    const char* format = withDay ? "%s%d_%04ld_%02d_%02d" : "%s%d_%04ld_%02d";
    auto print = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, format, prefix.c_str(), number, time.tm_year + 1900L, time.tm_mon + 1,
                             time.tm_mday);
    };
    // The first snprintf only measures the length. The second writes into the string's own buffer,
    // and the size + 1 leaves room for the terminating null that std::string keeps past its end.
    std::string name(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    print(&name[0], name.size() + 1);
    return name;
}

}  // namespace

// Text files are continued by appending, and binary files are truncated on open. The files are
// named with the prefix "qrm" and the number 2.
CKelvoModule::CKelvoModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager,
                           CFileSystem& fileSystem)
    : m_outputFolders(outputFolders),
      m_reportManager(reportManager),
      m_textOpenMode(std::ios_base::out | std::ios_base::app),
      m_binaryOpenMode(std::ios_base::out | std::ios_base::trunc | std::ios_base::binary),
      m_prefixNumber(2),
      m_prefixName("qrm"),
      m_fileSystem(fileSystem)
{
}

CKelvoModule::~CKelvoModule()
{
    closeOutputStreams();
}

void CKelvoModule::beforeCloseFile(const std::string&) {}

void CKelvoModule::afterOpenFile(const std::string&) {}

void CKelvoModule::beforeSnapshotFile(const std::string&) {}

void CKelvoModule::clearDayData() {}

void CKelvoModule::beforeStop(ServiceStop) {}

bool CKelvoModule::hasResumed() const
{
    return false;
}

bool CKelvoModule::takeResend(CKelvoOutput&)
{
    return false;
}

void CKelvoModule::resultNotSent() {}

// The rule's state and the last snapshot hour together are what a restart needs to decide the next
// record's day as if the service had kept running.
CModuleDayState CKelvoModule::getDayState() const
{
    CModuleDayState state;
    state.rule = m_dayRule;
    state.lastSnapshotHour = m_lastSnapshotHour;
    return state;
}

void CKelvoModule::setDayState(const CModuleDayState& state)
{
    m_dayRule = state.rule;
    m_lastSnapshotHour = state.lastSnapshotHour;
}

// .sgplot files skip the month folder and go straight into the output folder. ownFolder comes back
// true only when the path returned lies in the month folder that ownDirectory accepted or that was
// just created.
std::string CKelvoModule::filePath(const std::string& folder, const std::string& suffix, bool& ownFolder) const
{
    if (Contains(suffix, ".sgplot")) {
        ownFolder = false;
        if (!m_fileSystem.isDirectory(folder)) {
            CreateDirectories(m_fileSystem, folder);  // its opening reports a failure
        }
        return folder + "/" + formOutputFilePrefix() + suffix;
    }
    const std::string month = folder + "/" + formOutputDirByMonth();
    ownFolder = true;
    int error = m_fileSystem.ownDirectory(month);
    // ENOENT is the one error answered by creating the folder. Any failure of that creation falls
    // through to the next check.
    if (error == ENOENT) {
        error = CreateDirectories(m_fileSystem, month);
    } else if (error != 0 && error != ENOTDIR && m_fileSystem.isDirectory(folder)) {
        // A link or another user's folder in the month folder's place: what
        // is written there could end up anywhere. The files go into the
        // output folder instead, and the folder is left as it was.
        std::cout << "Folder " << month << " is not the service's own ("
                  << (error == ELOOP ? "a symbolic link" : "another user's") << "); its files go into " << folder
                  << std::endl;
        ownFolder = false;
        return folder + "/" + formOutputFilePrefix() + suffix;
    }
    // Into the output folder itself only when that one is usable; else the
    // file keeps its place and its opening reports why it cannot be there.
    if (error != 0 && m_fileSystem.isDirectory(folder)) {
        std::cout << "Cannot create folder " << month << ", error: " << std::strerror(error) << "; its files go into "
                  << folder << std::endl;
        ownFolder = false;
        return folder + "/" + formOutputFilePrefix() + suffix;
    }
    return month + "/" + formOutputFilePrefix() + suffix;
}

COutputFile& CKelvoModule::file(const std::string& suffix, std::size_t i) const
{
    return *m_outputStreams.at(suffix).at(i);
}

// Each file opens first, then afterOpenFile writes its header, and then endHeader is called. The
// day in progress is then taken from the report manager's time, so this must run with that time
// set to the record that opens the files.
void CKelvoModule::openFiles(const std::string& suffix, bool afterOpen)
{
    std::vector<std::unique_ptr<COutputFile>>& files = m_outputStreams.at(suffix);
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool ownFolder = false;
        const std::string path = filePath(m_outputFolders[i], suffix, ownFolder);
        files[i]->open(path, ownFolder);
    }
    if (afterOpen) {
        afterOpenFile(suffix);
    }
    for (const std::unique_ptr<COutputFile>& file : files) {
        file->endHeader();
    }
    // Files opened under a time no plant can send give the rule no day: the
    // first record of a real date then switches them to its own.
    const long day = CalendarDay(m_reportManager->getCurrentTime());
    // A time such as one in 1960 leaves dayInProgress and lastFiledSecond untouched, so a state of
    // zeros stays zero and the first plausible record gets kFirstDay.
    if (IsPlausibleDay(day)) {
        m_dayRule.dayInProgress = day;
        m_dayRule.lastFiledSecond = m_reportManager->getCurrentSeconds();
    }
    m_lastSnapshotHour = m_reportManager->getCurrentTime().tm_hour;
}

void CKelvoModule::addOutputStream(const std::string& suffix, bool afterOpen)
{
    const bool rewritten = m_rewrittenSuffixes.count(suffix) != 0;
    const bool binary = Contains(suffix, ".dat");
    const std::ios_base::openmode mode = binary ? m_binaryOpenMode : m_textOpenMode;
    // With the constructor's modes this is true for text suffixes and false for ".dat" ones, whose
    // mode truncates.
    const bool continueExisting = (mode & std::ios_base::app) != 0 && (mode & std::ios_base::trunc) == 0;
    std::vector<std::unique_ptr<COutputFile>> files;
    for (std::size_t i = 0; i < m_outputFolders.size(); ++i) {
        files.emplace_back(new COutputFile(
            m_fileSystem, rewritten ? COutputFile::Kind::kRewritten : COutputFile::Kind::kAppended,
            continueExisting));
    }
    m_outputStreams[suffix] = std::move(files);
    openFiles(suffix, afterOpen);
}

std::vector<std::ofstream*> CKelvoModule::getOutputStreams(const std::string& suffix) const
{
    std::vector<std::ofstream*> streams;
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        streams.push_back(&file->stream());
    }
    return streams;
}

bool CKelvoModule::isLateRecord() const
{
    return m_recordKeptOut;
}

bool CKelvoModule::isPlausibleRecordTime() const
{
    return IsPlausibleDay(CalendarDay(m_reportManager->getCurrentTime()));
}

double CKelvoModule::consoleClock() const
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A monotonic clock is used, so that setting the wall clock back or forward does not shift the
    // hourly reminders in keepOut.
    return now.tv_sec + now.tv_nsec * 1e-9;
}

namespace {

std::string DayText(long day)
{
    char text[48];
    // Turns YYYYMMDD into DD.MM.YYYY. The 48-byte buffer holds three longs of any value.
    std::snprintf(text, sizeof text, "%02ld.%02ld.%04ld", day % 100, day / 100 % 100, day / 10000);
    return text;
}

}  // namespace

// DecideDay has already counted this record in keptOut, so a count of 1 means it is the first
// record held out since the last one filed, and that one is reported in full. After it, at most
// one summary is printed per hour of monotonic time. why is printed right after the time and
// therefore begins with a space.
void CKelvoModule::keepOut(const char* why)
{
    m_recordKeptOut = true;
    const std::string time = m_reportManager->getTime4Report();
    if (m_dayRule.keptOut == 1) {
        std::cout << "Record of " << time << why << std::endl;
        m_lastReminder = consoleClock();
    } else if (consoleClock() - m_lastReminder >= 3600) {
        std::cout << "Still keeping records out of the files: " << m_dayRule.keptOut << " so far, the latest of "
                  << time << "; the day in progress is " << DayText(m_dayRule.dayInProgress) << std::endl;
        m_lastReminder = consoleClock();
    }
}

void CKelvoModule::checkAndUpdateOutputPath()
{
    const long day = CalendarDay(m_reportManager->getCurrentTime());
    const CDayRuleState before = m_dayRule;
    const CDayDecision decision = DecideDay(before, day, m_reportManager->getCurrentSeconds());
    m_dayRule = decision.next;
    m_recordKeptOut = !IsFiled(decision.verdict);
    // Before any day the files, if open, were named by a time no plant can
    // send.
    const bool switches = decision.verdict == DayVerdict::kNextDay || decision.verdict == DayVerdict::kConfirmed ||
                          (decision.verdict == DayVerdict::kFirstDay && !m_outputStreams.empty());
    if (switches) {
        // The hooks of the closing files still see the day they belong to;
        // opening the new ones makes its date the day in progress.
        m_dayRule.dayInProgress = before.dayInProgress;
        switchOutputFiles();
        m_dayRule = decision.next;
    }
    switch (decision.verdict) {
    case DayVerdict::kFile:
    case DayVerdict::kFirstDay:
    case DayVerdict::kNextDay:
        return;
    case DayVerdict::kConfirmed:
        // Said once the files have moved: what closing the old day's files
        // had to say comes first.
        std::cout << "Records confirm the day " << DayText(day) << ": its files are opened, " << before.keptOut
                  << " records were kept out of the files" << std::endl;
        return;
    case DayVerdict::kImplausible:
        keepOut(" has a time no plant can send: computed and sent, not written to any file");
        return;
    case DayVerdict::kEarlier:
        // The temporary string stays alive until the end of the full expression, so the c_str
        // pointer is valid for the whole keepOut call.
        keepOut((" is earlier than the day in progress " + DayText(before.dayInProgress) +
                 ": computed and sent, not written to the files")
                    .c_str());
        return;
    case DayVerdict::kAhead:
        keepOut((" is far ahead of the day in progress " + DayText(before.dayInProgress) +
                 ": computed and sent, not written to the files until later records confirm its day")
                    .c_str());
        return;
    }
}

// Every suffix is closed and reopened under the current time. Only ".dat" and ".sgplot" suffixes
// get afterOpenFile again, and beforeCloseFile is skipped when none of a suffix's files were open.
void CKelvoModule::switchOutputFiles()
{
    for (auto& entry : m_outputStreams) {
        const std::string& suffix = entry.first;
        bool anyOpen = false;
        for (const std::unique_ptr<COutputFile>& file : entry.second) {
            anyOpen = anyOpen || file->isOpen();
        }
        if (anyOpen) {
            beforeCloseFile(suffix);
        }
        for (const std::unique_ptr<COutputFile>& file : entry.second) {
            file->close();
        }
        openFiles(suffix, Contains(suffix, ".dat") || Contains(suffix, ".sgplot"));
    }
}

void CKelvoModule::closeOutputStreams()
{
    for (auto& entry : m_outputStreams) {
        for (const std::unique_ptr<COutputFile>& file : entry.second) {
            file->close();
        }
    }
}

void CKelvoModule::checkAndSnapshotOutputFiles()
{
    // A snapshot happens at most once per hour, at the first filed record whose hour differs from
    // the last snapshot's or from the last open's. A held-out record never triggers one, so its
    // time cannot move m_lastSnapshotHour.
    if (!isLateRecord() && m_reportManager->getCurrentTime().tm_hour != m_lastSnapshotHour) {
        snapshotOutputFiles();
    }
}

void CKelvoModule::snapshotOutputFiles()
{
    m_lastSnapshotHour = m_reportManager->getCurrentTime().tm_hour;
    for (auto& entry : m_outputStreams) {
        // Only suffixes whose files are rewritten are committed. Appended files are left alone.
        if (m_rewrittenSuffixes.count(entry.first) == 0) {
            continue;
        }
        beforeSnapshotFile(entry.first);
        for (const std::unique_ptr<COutputFile>& file : entry.second) {
            file->commit();
        }
    }
}

// These forward one call to every folder's file of the suffix, in the order of m_outputFolders.
void CKelvoModule::beginOutputWrite(const std::string& suffix, const std::string& moment)
{
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        file->beginWrite(moment);
    }
}

void CKelvoModule::endOutputWrite(const std::string& suffix, const std::string& moment)
{
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        file->endWrite(moment);
    }
}

void CKelvoModule::retryOutputFiles(const std::string& suffix)
{
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        file->retry();
    }
}

void CKelvoModule::beginOutputTrailer(const std::string& suffix)
{
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        file->beginTrailer();
    }
}

void CKelvoModule::endOutputTrailer(const std::string& suffix)
{
    for (const std::unique_ptr<COutputFile>& file : m_outputStreams.at(suffix)) {
        file->endTrailer();
    }
}

bool CKelvoModule::isOutputOpen(const std::string& suffix, std::size_t i) const
{
    return file(suffix, i).isOpen();
}

const std::vector<CMissedWrites>& CKelvoModule::getMissedWrites(const std::string& suffix, std::size_t i) const
{
    return file(suffix, i).missedWrites();
}

std::string CKelvoModule::formOutputDirByMonth() const
{
    return DatedName(m_prefixName, m_prefixNumber, m_reportManager->getCurrentTime(), false);
}

std::string CKelvoModule::formOutputFilePrefix() const
{
    return DatedName(m_prefixName, m_prefixNumber, m_reportManager->getCurrentTime(), true);
}

std::string CKelvoModule::getPrefix() const
{
    return m_prefixName + std::to_string(m_prefixNumber);
}

// These free helpers always use the real POSIX layer, not the module's m_fileSystem, so a test's
// layer never sees these calls.
bool makePath(const std::string& path)
{
    return CreateDirectories(PosixFileSystem(), path) == 0;
}

bool isDirExist(const std::string& path)
{
    return PosixFileSystem().isDirectory(path);
}
