#include "tools/output_recorder/results_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/output_recorder/day_file_names.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_time.h"

namespace {

const char* const kPrefix = "output_recorder: ";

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
    m_finisher.abandon();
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
        const bool queued = std::find(m_toFinish.begin(), m_toFinish.end(), earlier) != m_toFinish.end() ||
                            (m_finisher.active() && m_finisher.plainPath() == pathOf(earlier, false));
        if (earlier < day && !queued) {
            m_toFinish.push_back(earlier);
        }
    }
}

void CResultsFolder::finishSome(std::size_t bytes)
{
    if (!m_finisher.active()) {
        if (m_toFinish.empty()) {
            return;
        }
        const std::string day = m_toFinish.front();
        m_toFinish.pop_front();
        if (!m_finisher.start(pathOf(day, false), pathOf(day, true))) {
            m_err << kPrefix << "cannot finish day " << day << ": " << m_finisher.error()
                  << "; its file stays as it is and is tried again at the next day" << std::endl;
            return;
        }
    }
    switch (m_finisher.step(bytes)) {
    case CDayFileFinisher::Progress::kWorking:
        return;
    case CDayFileFinisher::Progress::kFailed:
        m_err << kPrefix << "cannot finish " << m_finisher.plainPath() << ": " << m_finisher.error()
              << "; it stays as it is and is tried again at the next day" << std::endl;
        return;
    case CDayFileFinisher::Progress::kDone:
        dayFinished();
        return;
    }
}

void CResultsFolder::dayFinished()
{
    m_out << kPrefix << "finished " << m_finisher.plainPath() << ".gz (" << m_finisher.finishedBytes()
          << " bytes from " << m_finisher.plainBytes() << ")";
    if (m_finisher.droppedBytes() > 0) {
        m_out << "; a last line cut off by a crash or a full disk (" << m_finisher.droppedBytes()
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
        if (files.finished.count(days[i]) == 0 || !IsRegularFile(path)) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            m_out << kPrefix << "removed " << path << " (keeping the last " << m_keepDays << " days)" << std::endl;
        } else {
            m_err << kPrefix << "cannot remove " << path << ": " << std::strerror(errno) << std::endl;
        }
    }
}

void CResultsFolder::close()
{
    while (finishing()) {
        finishSome(static_cast<std::size_t>(-1));
    }
    m_day.close();
}
