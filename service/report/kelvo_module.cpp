#include "service/report/kelvo_module.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// prefix, number, then the year, month and (when withDay) day of the time.
std::string DatedName(const std::string& prefix, int number, const struct tm& time, bool withDay)
{
    const char* format = withDay ? "%s%d_%04d_%02d_%02d" : "%s%d_%04d_%02d";
    auto print = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, format, prefix.c_str(), number, time.tm_year + 1900, time.tm_mon + 1,
                             time.tm_mday);
    };
    std::string name(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    print(&name[0], name.size() + 1);
    return name;
}

}  // namespace

CKelvoModule::CKelvoModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager)
    : m_outputFolders(outputFolders),
      m_reportManager(reportManager),
      m_textOpenMode(std::ios_base::out | std::ios_base::app),
      m_binaryOpenMode(std::ios_base::out | std::ios_base::trunc | std::ios_base::binary),
      m_prefixNumber(2),
      m_prefixName("qrm")
{
}

CKelvoModule::~CKelvoModule()
{
    closeOutputStreams();
    for (auto& entry : m_outputStreams) {
        for (std::ofstream* stream : entry.second) {
            delete stream;
        }
    }
}

void CKelvoModule::beforeCloseFile(const std::string&) {}

void CKelvoModule::afterOpenFile(const std::string&) {}

void CKelvoModule::clearDayData() {}

std::string CKelvoModule::filePath(const std::string& folder, const std::string& suffix) const
{
    std::string directory = Contains(suffix, ".sgplot") ? folder : folder + "/" + formOutputDirByMonth();
    if (!isDirExist(directory) && !makePath(directory)) {
        directory = folder;
    }
    return directory + "/" + formOutputFilePrefix() + suffix;
}

void CKelvoModule::openStream(std::ofstream* stream, const std::string& folder, const std::string& suffix) const
{
    std::ios_base::openmode mode = Contains(suffix, ".dat") ? m_binaryOpenMode : m_textOpenMode;
    stream->open(filePath(folder, suffix), mode | std::ios_base::out);
}

void CKelvoModule::addOutputStream(const std::string& suffix, bool afterOpen)
{
    std::vector<std::ofstream*> streams;
    for (const std::string& folder : m_outputFolders) {
        streams.push_back(new std::ofstream);
        openStream(streams.back(), folder, suffix);
    }
    m_outputStreams[suffix] = streams;
    if (afterOpen) {
        afterOpenFile(suffix);
    }
}

std::vector<std::ofstream*> CKelvoModule::getOutputStreams(const std::string& suffix) const
{
    return m_outputStreams.at(suffix);
}

void CKelvoModule::checkAndUpdateOutputPath()
{
    if (m_reportManager->isTime2ChangeReport()) {
        switchOutputFiles();
    }
}

void CKelvoModule::switchOutputFiles()
{
    for (auto& entry : m_outputStreams) {
        const std::string& suffix = entry.first;
        std::vector<std::ofstream*>& streams = entry.second;
        bool anyOpen = false;
        for (std::ofstream* stream : streams) {
            anyOpen = anyOpen || stream->is_open();
        }
        if (anyOpen) {
            beforeCloseFile(suffix);
        }
        for (std::ofstream* stream : streams) {
            if (stream->is_open()) {
                stream->close();
            }
            stream->clear();
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            openStream(streams[i], m_outputFolders[i], suffix);
        }
        if (Contains(suffix, ".dat") || Contains(suffix, ".sgplot")) {
            afterOpenFile(suffix);
        }
    }
}

void CKelvoModule::closeOutputStreams()
{
    for (auto& entry : m_outputStreams) {
        for (std::ofstream* stream : entry.second) {
            if (stream->is_open()) {
                stream->close();
                stream->clear();
            }
        }
    }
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

bool makePath(const std::string& path)
{
    const mode_t mode = 0755;
    if (mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    switch (errno) {
    case ENOENT: {
        std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        if (!makePath(path.substr(0, slash))) {
            return false;
        }
        // A trailing slash makes the parent the same directory under another
        // spelling: it exists now, which is what the caller asked for.
        return mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && isDirExist(path));
    }
    case EEXIST:
        return isDirExist(path);
    default:
        return false;
    }
}

bool isDirExist(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
