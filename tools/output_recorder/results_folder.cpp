#include "tools/output_recorder/results_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

#include "tools/output_recorder/day_file_finisher.h"
#include "tools/output_recorder/day_file_names.h"
#include "tools/output_recorder/own_day_file.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_time.h"

namespace {

const char* const kPrefix = "output_recorder: ";
// Entries set aside at one day's name before the recorder gives up on it.
constexpr int kMostSetAside = 1000;

bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

double MonotonicSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// "2024-03-15" as the day rule counts dates: 20240315.
long DayNumber(const std::string& day)
{
    return std::stol(day.substr(0, 4)) * 10000 + std::stol(day.substr(5, 2)) * 100 + std::stol(day.substr(8, 2));
}

std::string DayOfNumber(long day)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", day / 10000, day / 100 % 100, day % 100);
    return text;
}

std::string TimeText(const CKelvoOutput& record, const CResultTime& time)
{
    return time.local.empty() ? std::to_string(record.m_TimeStamp.tv_sec) : time.local;
}

// A line of the held records at least this often while a run of them lasts.
constexpr double kHeldNoticeSeconds = 3600;

}  // namespace

CResultsFolder::CResultsFolder(std::ostream& out, std::ostream& err, std::function<double()> monotonic)
    : m_out(out), m_err(err), m_monotonic(monotonic ? std::move(monotonic) : MonotonicSeconds)
{
}

CResultsFolder::~CResultsFolder()
{
    m_day.close();
    m_held.close();
}

std::string CResultsFolder::pathOf(const std::string& day, bool finished) const
{
    return m_folder + "/" + DayFileName(day, finished);
}

bool CResultsFolder::open(const std::string& folder, int keepDays)
{
    m_folder = folder;
    m_keepDays = keepDays;
    m_madeFolder = ::mkdir(folder.c_str(), 0755) == 0;
    if (!m_madeFolder && errno != EEXIST) {
        m_error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const int error = m_lock.take(folder);
    if (error != 0) {
        m_error = error == EWOULDBLOCK ? folder + " is in use by another output_recorder"
                                       : "cannot lock the folder " + folder + ": " + std::strerror(error);
        if (m_madeFolder) {
            ::rmdir(folder.c_str());  // only while empty
        }
        return false;
    }
    return true;
}

void CResultsFolder::abandon()
{
    struct stat held {};
    struct stat named {};
    // rmdir removes only an empty folder; the inode check keeps it from
    // removing one that replaced it under the same name meanwhile.
    const bool same = m_lock.held() && ::fstat(m_lock.descriptor(), &held) == 0 &&
                      ::lstat(m_folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    m_lock.release();
    if (m_madeFolder && same) {
        ::rmdir(m_folder.c_str());
    }
    m_madeFolder = false;
}

bool CResultsFolder::append(const CKelvoOutput& record)
{
    const Stamp stamp(record.m_TimeStamp.tv_sec, record.m_TimeStamp.tv_nsec);
    // Before the day rule: a result sent again changes nothing.
    if (m_stamps.count(stamp) != 0) {
        ++m_duplicates;
        return true;
    }
    const CResultTime time = ResultTimeOf(record.m_TimeStamp.tv_sec);
    const CDayRuleState before = m_rule;
    const CDayDecision decision = DecideDay(before, DayNumber(time.day), record.m_TimeStamp.tv_sec);
    m_rule = decision.next;
    const std::string line = ResultCsvLine(record, time);
    if (!IsFiled(decision.verdict)) {
        return hold(decision.verdict, before, record, time, {stamp, line});
    }
    // The records that confirmed the date belong to its file, before this
    // one; whatever else the run held stays in its side file.
    std::vector<StampedLine> confirming;
    if (decision.verdict == DayVerdict::kConfirmed) {
        confirming.swap(m_confirming);
    }
    const std::string heldPath = m_heldPath;
    if (!m_heldPath.empty() && !endHeldRun()) {
        return false;
    }
    if ((decision.verdict != DayVerdict::kFile || !m_day.isOpen()) && !switchTo(time.day)) {
        return false;
    }
    confirming.emplace_back(stamp, line);
    for (const StampedLine& filed : confirming) {
        // The file's stamps are known once it is open: the first record of
        // a life is checked only now.
        if (m_stamps.insert(filed.first).second) {
            m_day.append(filed.second);
        } else {
            ++m_duplicates;
        }
    }
    if (decision.verdict == DayVerdict::kConfirmed) {
        m_out << kPrefix << "Records confirm the day " << time.day << ": " << before.keptOut
              << " records were held out of the day files";
        if (m_heldRunLines > 0) {
            m_out << ", " << m_heldRunLines << " of them are in " << heldPath;
        }
        m_out << std::endl;
    }
    return true;
}

bool CResultsFolder::hold(DayVerdict verdict, const CDayRuleState& before, const CKelvoOutput& record,
                          const CResultTime& time, const StampedLine& line)
{
    const std::string dayInProgress = before.dayInProgress == 0 ? "(none yet)" : DayOfNumber(before.dayInProgress);
    if (m_heldPath.empty()) {
        m_heldPath = m_folder + "/held_results_" + std::to_string(record.m_TimeStamp.tv_sec) + ".csv";
        m_out << kPrefix << "Record of " << TimeText(record, time);
        if (verdict == DayVerdict::kImplausible) {
            m_out << " has a time no plant can send: written to no day file";
        } else {
            m_out << (verdict == DayVerdict::kEarlier ? " is earlier than" : " is far ahead of")
                  << " the day in progress " << dayInProgress
                  << ": written to no day file until later records confirm its day";
        }
        m_out << "; the records held are kept in " << m_heldPath << std::endl;
        m_lastHeldNotice = m_monotonic();
        m_heldRunLines = 0;
    } else if (m_monotonic() - m_lastHeldNotice >= kHeldNoticeSeconds) {
        m_out << kPrefix << "Still holding records out of the day files: " << m_rule.keptOut
              << " so far, the latest of " << TimeText(record, time) << "; the day in progress is " << dayInProgress
              << std::endl;
        m_lastHeldNotice = m_monotonic();
    }
    if (verdict == DayVerdict::kImplausible) {
        return holdLines({line});
    }
    // A new date to confirm: the earlier one's records are confirmed by
    // nothing any more.
    if (m_rule.candidateRecords == 1 && !holdLines(m_confirming)) {
        return false;
    }
    if (m_rule.candidateRecords == 1) {
        m_confirming.clear();
    }
    m_confirming.push_back(line);
    return true;
}

bool CResultsFolder::holdLines(const std::vector<StampedLine>& lines)
{
    if (lines.empty()) {
        return true;
    }
    if (!m_held.isOpen()) {
        if (!setAsideIfForeign(m_heldPath, false)) {
            return false;
        }
        if (!m_held.open(m_heldPath, ResultCsvHeader())) {
            m_error = m_held.error();
            return false;
        }
    }
    for (const StampedLine& line : lines) {
        m_held.append(line.second);
    }
    m_heldRunLines += lines.size();
    return true;
}

// The run of held records is over: what waited to confirm a date is
// confirmed by nothing, and the side file is written whole.
bool CResultsFolder::endHeldRun()
{
    const bool held = holdLines(m_confirming);
    m_confirming.clear();
    bool written = held && (!m_held.pending() || m_held.flush());
    if (held && !written) {
        m_error = m_held.error();
    }
    m_held.close();
    m_heldPath.clear();
    return written;
}

bool CResultsFolder::flush()
{
    if (m_day.pending() && !m_day.flush()) {
        m_error = m_day.error();
        return false;
    }
    if (m_held.pending() && !m_held.flush()) {
        m_error = m_held.error();
        return false;
    }
    return true;
}

bool CResultsFolder::switchTo(const std::string& day)
{
    if (m_day.isOpen()) {
        // The old day's last lines belong in its own file.
        if (!flush()) {
            return false;
        }
        m_day.close();
    }
    m_currentDay = day;
    const std::string plain = pathOf(day, false);
    if (m_finisher.holds(plain)) {
        // Never two writers of one file: the day goes on once it is finished.
        m_finisher.drain();
        collectFinished();
    }
    // Whatever else is at the day's names is set aside: the day is written
    // all the same, and nobody's file is appended to, finished over or
    // brought back into the day.
    if (!setAsideIfForeign(plain, false) || !setAsideIfForeign(pathOf(day, true), true)) {
        return false;
    }
    if (!Exists(plain) && IsRegularFile(pathOf(day, true))) {
        bringBack(day);
    }
    queueEarlierDays(day);
    if (!m_day.open(plain, ResultCsvHeader())) {
        m_error = m_day.error();
        return false;
    }
    readStamps();
    if (m_day.trimmedBytes() > 0) {
        m_out << kPrefix << plain << " ended in a line cut off by a crash or a full disk; its "
              << m_day.trimmedBytes() << " bytes were cut away" << std::endl;
    }
    m_out << kPrefix << "day " << day << " into " << plain << std::endl;
    return true;
}

// The time stamps of the lines in the day's file, from its first two
// columns: a result sent again is known by them.
void CResultsFolder::readStamps()
{
    m_stamps.clear();
    std::ifstream file(m_day.path());
    std::string line;
    std::getline(file, line);  // the header
    while (std::getline(file, line)) {
        char* end = nullptr;
        const long long seconds = std::strtoll(line.c_str(), &end, 10);
        if (*end != ',') {
            continue;
        }
        const long long nanoseconds = std::strtoll(end + 1, &end, 10);
        m_stamps.emplace(seconds, nanoseconds);
    }
}

// A finished day gets records again: its lines come back into the plain
// file, which then holds the whole day. A gzip file that cannot be read is
// kept aside under a name no recorder touches, and the day starts afresh.
void CResultsFolder::bringBack(const std::string& day)
{
    const std::string finished = pathOf(day, true);
    std::string error;
    if (ExpandDayFile(finished, pathOf(day, false), error)) {
        m_out << kPrefix << "day " << day << " was finished; its records are back in " << pathOf(day, false)
              << " to go on" << std::endl;
        return;
    }
    const std::string aside = finished + ".unreadable";
    if (::rename(finished.c_str(), aside.c_str()) == 0) {
        m_err << kPrefix << error << "; kept as " << aside << ", the day starts a new file" << std::endl;
    } else {
        m_err << kPrefix << error << "; the day starts a new file, and " << finished
              << " will be replaced when it is finished" << std::endl;
    }
}

void CResultsFolder::queueEarlierDays(const std::string& day)
{
    CDayFiles files;
    std::string error;
    if (!ListDayFiles(m_folder, files, error)) {
        m_err << kPrefix << error << std::endl;
        return;
    }
    for (const std::string& earlier : files.growing) {
        if (earlier < day && !m_finisher.holds(pathOf(earlier, false)) && isOwn(pathOf(earlier, false), false)) {
            m_finisher.submit(earlier, pathOf(earlier, false), pathOf(earlier, true));
        }
    }
}

bool CResultsFolder::collectFinished()
{
    std::vector<CDayFinishWorker::Outcome> outcomes;
    m_finisher.collect(outcomes);
    for (const CDayFinishWorker::Outcome& outcome : outcomes) {
        if (outcome.done) {
            dayFinished(outcome);
        } else if (!outcome.started) {
            m_err << kPrefix << "cannot finish day " << outcome.day << ": " << outcome.error
                  << "; its file stays as it is and is tried again at the next day" << std::endl;
        } else {
            m_err << kPrefix << "cannot finish " << outcome.plainPath << ": " << outcome.error
                  << "; it stays as it is and is tried again at the next day" << std::endl;
        }
    }
    return m_finisher.busy();
}

void CResultsFolder::dayFinished(const CDayFinishWorker::Outcome& outcome)
{
    m_out << kPrefix << "finished " << outcome.plainPath << ".gz (" << outcome.finishedBytes << " bytes from "
          << outcome.plainBytes << ")";
    if (outcome.droppedBytes > 0) {
        m_out << "; a last line cut off by a crash or a full disk (" << outcome.droppedBytes
              << " bytes) was left out";
    }
    m_out << std::endl;
    removeOldDays();
}

void CResultsFolder::removeOldDays()
{
    if (m_keepDays <= 0) {
        return;
    }
    CDayFiles files;
    std::string error;
    if (!ListDayFiles(m_folder, files, error)) {
        m_err << kPrefix << error << std::endl;
        return;
    }
    std::vector<std::string> days(files.growing.begin(), files.growing.end());
    days.insert(days.end(), files.finished.begin(), files.finished.end());
    days.push_back(m_currentDay);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    const std::size_t keep = static_cast<std::size_t>(m_keepDays);
    for (std::size_t i = 0; i + keep < days.size(); ++i) {
        const std::string path = pathOf(days[i], true);
        // A day the worker is still finishing is not touched until it says so.
        if (files.finished.count(days[i]) == 0 || m_finisher.holds(pathOf(days[i], false)) || !isOwn(path, true)) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            m_out << kPrefix << "removed " << path << " (keeping the last " << m_keepDays << " days)" << std::endl;
        } else {
            m_err << kPrefix << "cannot remove " << path << ": " << std::strerror(errno) << std::endl;
        }
    }
}

bool CResultsFolder::isOwn(const std::string& path, bool finished)
{
    std::string why;
    const DayFileOwnership owner = DayFileOwner(path, finished, why);
    if (owner != DayFileOwnership::kOwn && owner != DayFileOwnership::kNone && m_leftAlone.insert(path).second) {
        m_err << kPrefix << path << " is not this recorder's day file (" << why << "): left as it is" << std::endl;
    }
    return owner == DayFileOwnership::kOwn;
}

bool CResultsFolder::setAsideIfForeign(const std::string& path, bool finished)
{
    std::string why;
    const DayFileOwnership owner = DayFileOwner(path, finished, why);
    // A damaged day file of its own is bringBack()'s to keep aside.
    if (owner != DayFileOwnership::kForeign && !(owner == DayFileOwnership::kUnreadable && !finished)) {
        return true;
    }
    // A new name of its own: never over another entry, never a name the
    // recorder lists as a day file.
    for (int n = 1; n <= kMostSetAside; ++n) {
        const std::string aside = path + ".aside" + std::to_string(n);
        int renamed = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: the folder is locked
            // by this recorder, so a look first is as good.
            renamed = Exists(aside) ? (errno = EEXIST, -1) : ::rename(path.c_str(), aside.c_str());
        }
        if (renamed == 0) {
            m_err << kPrefix << path << " is not this recorder's day file (" << why << "): set aside as " << aside
                  << std::endl;
            SyncFolder(m_folder);
            return true;
        }
        if (errno != EEXIST) {
            m_error = path + " is not this recorder's day file (" + why + ") and cannot be set aside: " +
                      std::strerror(errno);
            return false;
        }
    }
    m_error = path + " is not this recorder's day file (" + why + ") and " + std::to_string(kMostSetAside) +
              " entries were set aside at that name before";
    return false;
}

void CResultsFolder::close()
{
    if (!m_heldPath.empty() && !endHeldRun()) {
        m_err << kPrefix << m_error << std::endl;
    }
    m_finisher.drain();
    collectFinished();
    m_day.close();
}
