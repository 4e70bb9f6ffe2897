#include "tools/output_recorder/results_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

}  // namespace

CResultsFolder::CResultsFolder(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

CResultsFolder::~CResultsFolder()
{
    m_day.close();
}

std::string CResultsFolder::pathOf(const std::string& day, bool finished) const
{
    return m_folder + "/" + DayFileName(day, finished);
}

bool CResultsFolder::open(const std::string& folder, int keepDays)
{
    m_folder = folder;
    m_keepDays = keepDays;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        m_error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const int error = m_lock.take(folder);
    if (error != 0) {
        m_error = error == EWOULDBLOCK ? folder + " is in use by another output_recorder"
                                       : "cannot lock the folder " + folder + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool CResultsFolder::append(const CKelvoOutput& record)
{
    const CResultTime time = ResultTimeOf(record.m_TimeStamp.tv_sec);
    if (m_currentDay.empty() || time.day > m_currentDay) {
        if (!switchTo(time.day)) {
            return false;
        }
        m_lateRun = false;
    } else if (time.day < m_currentDay) {
        if (!m_lateRun) {
            m_out << kPrefix << "Record of "
                  << (time.local.empty() ? std::to_string(record.m_TimeStamp.tv_sec) : time.local)
                  << " is earlier than the day in progress " << m_currentDay << ": written to " << m_day.path()
                  << std::endl;
        }
        m_lateRun = true;
    } else {
        m_lateRun = false;
    }
    m_day.append(ResultCsvLine(record, time));
    return true;
}

bool CResultsFolder::flush()
{
    if (m_day.pending() && !m_day.flush()) {
        m_error = m_day.error();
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
    if (m_day.trimmedBytes() > 0) {
        m_out << kPrefix << plain << " ended in a line cut off by a crash or a full disk; its "
              << m_day.trimmedBytes() << " bytes were cut away" << std::endl;
    }
    m_out << kPrefix << "day " << day << " into " << plain << std::endl;
    return true;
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
    m_finisher.drain();
    collectFinished();
    m_day.close();
}
