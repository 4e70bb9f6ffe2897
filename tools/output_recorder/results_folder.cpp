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
#include "records/result_day_files.h"
#include "tools/output_recorder/day_rule_resume.h"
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

std::string TimeText(const CKelvoOutput& record, const CResultTime& time)
{
    return time.local.empty() ? std::to_string(record.m_TimeStamp.tv_sec) : time.local;
}

std::string BytesText(std::size_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// A line of the held records at least this often while a run of them lasts.
constexpr double kHeldNoticeSeconds = 3600;

}  // namespace

CResultsFolder::CResultsFolder(std::ostream& out, std::ostream& err, std::function<double()> monotonic,
                               WriteCall write, std::size_t mostHeld)
    : m_out(out),
      m_err(err),
      m_day(write),
      m_held(write),
      m_monotonic(monotonic ? std::move(monotonic) : MonotonicSeconds),
      m_backlog(mostHeld)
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
    std::string source;
    if (ResumeDayRule(folder, m_rule, source)) {
        m_out << kPrefix << "going on with the day " << DayRuleText(m_rule.dayInProgress) << " of " << source
              << std::endl;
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
    if (m_holding) {
        keepHeld(record);
        return true;
    }
    // A record is decided only once every line before it is written: a
    // refusing disk then leaves the rule and the files as they were, and
    // the record is decided again when the disk takes lines.
    Outcome outcome = writePending();
    if (outcome == Outcome::kDone) {
        outcome = appendNow(record);
    }
    if (outcome == Outcome::kRefused) {
        startHolding();
        keepHeld(record);
    }
    return outcome != Outcome::kFailed;
}

CResultsFolder::Outcome CResultsFolder::appendNow(const CKelvoOutput& record)
{
    const Stamp stamp(record.m_TimeStamp.tv_sec, record.m_TimeStamp.tv_nsec);
    // Before the day rule: a result sent again changes nothing, whether its
    // first is in the day's file or held in the side file.
    if (m_stamps.count(stamp) != 0 || m_heldStamps.count(stamp) != 0) {
        ++m_duplicates;
        return Outcome::kDone;
    }
    const CResultTime time = ResultTimeOf(record.m_TimeStamp.tv_sec);
    const CDayDecision decision = DecideDay(m_rule, DayRuleNumber(time.day), record.m_TimeStamp.tv_sec);
    const std::string line = ResultCsvLine(record, time);
    if (!IsFiled(decision.verdict)) {
        const Outcome outcome = hold(decision, record, time, {stamp, line});
        if (outcome == Outcome::kDone) {
            m_rule = decision.next;
        }
        return outcome;
    }
    if (decision.verdict != DayVerdict::kFile || !m_day.isOpen()) {
        const Outcome switched = switchTo(time.day);
        if (switched != Outcome::kDone) {
            return switched;
        }
    }
    // The records that confirmed the date belong to its file, before this
    // one; whatever else the run held stays in its side file.
    std::vector<StampedLine> filed;
    if (decision.verdict == DayVerdict::kConfirmed) {
        filed = m_confirming;
    }
    filed.emplace_back(stamp, line);
    for (const StampedLine& one : filed) {
        // The file's stamps are known once it is open: the first record of
        // a life is checked only now.
        if (m_stamps.insert(one.first).second) {
            m_day.append(one.second);
        } else {
            ++m_duplicates;
        }
    }
    if (!m_heldPath.empty()) {
        // Ended by writePending() once these lines are in the day's file.
        m_heldRunEnds = true;
        m_heldRunConfirmed = decision.verdict == DayVerdict::kConfirmed;
    }
    if (decision.verdict == DayVerdict::kConfirmed) {
        const unsigned long long left = m_heldRunLines - std::min<unsigned long long>(m_heldRunLines, m_confirming.size());
        m_out << kPrefix << "Records confirm the day " << time.day << ": " << m_rule.keptOut
              << " records were held out of the day files";
        if (left > 0) {
            m_out << ", " << left << " of them are in " << m_heldPath;
        }
        m_out << std::endl;
    }
    m_rule = decision.next;
    return Outcome::kDone;
}

CResultsFolder::Outcome CResultsFolder::hold(const CDayDecision& decision, const CKelvoOutput& record,
                                             const CResultTime& time, const StampedLine& line)
{
    const bool newRun = m_heldPath.empty();
    if (newRun) {
        m_heldPath = m_folder + "/held_results_" + std::to_string(record.m_TimeStamp.tv_sec) + ".csv";
    }
    if (!m_held.isOpen()) {
        Outcome opened = Outcome::kDone;
        if (!setAsideIfForeign(m_heldPath, false)) {
            opened = Outcome::kFailed;
        } else if (!m_held.open(m_heldPath, ResultCsvHeader())) {
            m_error = m_held.error();
            opened = IsSpaceRefusal(m_held.errorNumber()) ? Outcome::kRefused : Outcome::kFailed;
        }
        if (opened != Outcome::kDone) {
            if (newRun) {
                m_heldPath.clear();
            }
            return opened;
        }
    }
    const std::string dayInProgress = m_rule.dayInProgress == 0 ? "(none yet)" : DayRuleText(m_rule.dayInProgress);
    if (newRun) {
        m_out << kPrefix << "Record of " << TimeText(record, time);
        if (decision.verdict == DayVerdict::kImplausible) {
            m_out << " has a time no plant can send: written to no day file";
        } else {
            m_out << (decision.verdict == DayVerdict::kEarlier ? " is earlier than" : " is far ahead of")
                  << " the day in progress " << dayInProgress
                  << ": written to no day file until later records confirm its day";
        }
        m_out << "; the records held are kept in " << m_heldPath << std::endl;
        m_lastHeldNotice = m_monotonic();
        m_heldRunLines = 0;
    } else if (m_monotonic() - m_lastHeldNotice >= kHeldNoticeSeconds) {
        m_out << kPrefix << "Still holding records out of the day files: " << decision.next.keptOut
              << " so far, the latest of " << TimeText(record, time) << "; the day in progress is " << dayInProgress
              << std::endl;
        m_lastHeldNotice = m_monotonic();
    }
    // Every held record is in the side file before the next is received;
    // those that may still confirm a date are remembered, with where they
    // begin, to be moved into its file.
    if (decision.verdict != DayVerdict::kImplausible && decision.next.candidateRecords == 1) {
        m_confirming.clear();
        m_heldAfter.clear();
        m_cutAt = m_held.size();
    }
    if (decision.verdict != DayVerdict::kImplausible) {
        m_confirming.push_back(line);
    } else if (!m_confirming.empty()) {
        m_heldAfter.push_back(line);
    }
    m_held.append(line.second);
    m_heldStamps.insert(line.first);
    ++m_heldRunLines;
    return Outcome::kDone;
}

CResultsFolder::Outcome CResultsFolder::writePending()
{
    for (CsvAppender* file : {&m_day, &m_held}) {
        if (file->pending() && !file->flush()) {
            m_error = file->error();
            return IsSpaceRefusal(file->errorNumber()) ? Outcome::kRefused : Outcome::kFailed;
        }
    }
    return m_heldRunEnds ? finishHeldRun() : Outcome::kDone;
}

// The run of held records is over and the day's lines are written: the
// records that confirmed its date leave the side file (the others that came
// after them are written again in their place), and a side file left with
// nothing but its header goes.
CResultsFolder::Outcome CResultsFolder::finishHeldRun()
{
    if (m_heldRunConfirmed && !m_confirming.empty()) {
        if (!m_held.cutTo(m_cutAt, m_confirming.size() + m_heldAfter.size())) {
            m_error = m_held.error();
            return IsSpaceRefusal(m_held.errorNumber()) ? Outcome::kRefused : Outcome::kFailed;
        }
        m_heldRunConfirmed = false;
        m_confirming.clear();
        for (const StampedLine& line : m_heldAfter) {
            m_held.append(line.second);
        }
        m_heldAfter.clear();
        if (m_held.pending() && !m_held.flush()) {
            m_error = m_held.error();
            return IsSpaceRefusal(m_held.errorNumber()) ? Outcome::kRefused : Outcome::kFailed;
        }
    }
    const bool empty = m_held.size() <= ResultCsvHeader().size() + 1;
    m_held.close();
    if (empty && ::unlink(m_heldPath.c_str()) == 0) {
        SyncFolder(m_folder);
    }
    m_heldPath.clear();
    m_heldStamps.clear();
    m_confirming.clear();
    m_heldAfter.clear();
    m_heldRunEnds = false;
    m_heldRunConfirmed = false;
    return Outcome::kDone;
}

bool CResultsFolder::flush()
{
    if (m_holding) {
        return true;
    }
    const Outcome outcome = writePending();
    if (outcome == Outcome::kRefused) {
        startHolding();
    }
    return outcome != Outcome::kFailed;
}

unsigned long long CResultsFolder::recordsHeld() const
{
    return m_holding ? m_backlog.size() + m_day.linesPending() + m_held.linesPending() : 0;
}

void CResultsFolder::startHolding()
{
    m_holding = true;
    m_lastTry = m_monotonic();
    m_heldWritten = 0;
    const std::size_t most = m_backlog.most();
    m_err << kPrefix << m_error << ": holding the records in memory until the disk takes them (" << recordsHeld()
          << " now, at most " << most << " records, " << BytesText(CRecordBacklog::BytesOf(most))
          << "), trying again every " << kRetrySeconds << " s" << std::endl;
}

void CResultsFolder::keepHeld(const CKelvoOutput& record)
{
    const std::size_t waiting = static_cast<std::size_t>(m_day.linesPending() + m_held.linesPending());
    if (m_backlog.keep(record, waiting)) {
        const std::size_t most = m_backlog.most();
        m_err << kPrefix << "more than " << most << " records (" << BytesText(CRecordBacklog::BytesOf(most))
              << ") held in memory: the records from " << TimeText(record, ResultTimeOf(record.m_TimeStamp.tv_sec))
              << " on are lost until the disk takes lines again" << std::endl;
    }
}

bool CResultsFolder::writeHeld()
{
    if (!m_holding || m_monotonic() - m_lastTry < kRetrySeconds) {
        return true;
    }
    m_lastTry = m_monotonic();
    return drainHeld();
}

// Writes what waits, then the held records in the order they came, each
// decided by the day rule now. False on a failure that is no refusal.
bool CResultsFolder::drainHeld()
{
    const unsigned long long waiting = m_day.linesPending() + m_held.linesPending();
    Outcome outcome = writePending();
    if (outcome == Outcome::kDone) {
        m_heldWritten += waiting;
    }
    while (outcome == Outcome::kDone && !m_backlog.empty()) {
        outcome = appendNow(m_backlog.front());
        if (outcome != Outcome::kDone) {
            break;
        }
        m_backlog.pop();
        ++m_heldWritten;
        outcome = writePending();
    }
    if (outcome != Outcome::kDone) {
        return outcome == Outcome::kRefused;
    }
    m_holding = false;
    m_out << kPrefix << "the disk takes lines again: the " << m_heldWritten
          << " records held in memory are written" << std::endl;
    tellLoss();
    return true;
}

void CResultsFolder::tellLoss()
{
    const CRecordLoss loss = m_backlog.takeLoss();
    if (loss.count == 0) {
        return;
    }
    CKelvoOutput first{};
    CKelvoOutput last{};
    first.m_TimeStamp.tv_sec = loss.firstSecond;
    last.m_TimeStamp.tv_sec = loss.lastSecond;
    m_err << kPrefix << loss.count << " records were lost while the disk refused lines (beyond the "
          << m_backlog.most() << " held), from " << TimeText(first, ResultTimeOf(loss.firstSecond)) << " to "
          << TimeText(last, ResultTimeOf(loss.lastSecond)) << std::endl;
}

CResultsFolder::Outcome CResultsFolder::switchTo(const std::string& day)
{
    // Every line of the old day is written by now (append()).
    m_day.close();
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
        return Outcome::kFailed;
    }
    if (!Exists(plain) && IsRegularFile(pathOf(day, true))) {
        bringBack(day);
    }
    queueEarlierDays(day);
    if (!m_day.open(plain, ResultCsvHeader())) {
        m_error = m_day.error();
        return IsSpaceRefusal(m_day.errorNumber()) ? Outcome::kRefused : Outcome::kFailed;
    }
    readStamps();
    if (m_day.trimmedBytes() > 0) {
        m_out << kPrefix << plain << " ended in a line cut off by a crash or a full disk; its "
              << m_day.trimmedBytes() << " bytes were cut away" << std::endl;
    }
    m_out << kPrefix << "day " << day << " into " << plain << std::endl;
    return Outcome::kDone;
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
    if (m_holding) {
        drainHeld();
    } else {
        const Outcome outcome = writePending();
        m_holding = outcome == Outcome::kRefused;
        if (outcome == Outcome::kFailed) {
            m_err << kPrefix << m_error << std::endl;
        }
    }
    if (m_holding) {
        m_lostAtClose = recordsHeld();
        m_err << kPrefix << m_error << ": the " << m_lostAtClose << " records held in memory are lost with the end"
              << std::endl;
    }
    tellLoss();
    m_finisher.drain();
    collectFinished();
    m_held.close();
    m_day.close();
}
