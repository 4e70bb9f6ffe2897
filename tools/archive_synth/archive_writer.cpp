/*
 * Writes synthesized records as text blocks into one archive file per calendar day, creating the
 * folder when needed. write compares the record's date with the open file's date; on a change,
 * openFileFor first closes the old file through finish and then creates the folder and opens the
 * new one. Each record's block is built in a reused buffer and written with one fwrite. Every
 * failure goes through fail, which stores the message with the errno text for error().
 */
#include "tools/archive_synth/archive_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

bool make_folder(const std::string& folder)
{
    // A successful stat ends the recursion: an existing plain file of that name gives false
    // instead of a folder.
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::size_t slash = folder.find_last_of('/');
    // Parents are made first by recursing on the part before the last slash, so "out/a/b" creates
    // "out", then "out/a", then "out/a/b"; slash > 0 keeps a leading "/" from recursing on an
    // empty string.
    if (slash != std::string::npos && slash > 0 && !make_folder(folder.substr(0, slash))) {
        return false;
    }
    // EEXIST counts as success, so a folder that appears between the stat and the mkdir does not
    // fail.
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

CArchiveWriter::CArchiveWriter(std::string folder) : m_folder(std::move(folder))
{
    m_block.reserve(4096);
}

CArchiveWriter::~CArchiveWriter()
{
    // Closes the last day's file even when the caller never called finish, but the result is
    // dropped here.
    finish();
}

bool CArchiveWriter::fail(const std::string& what)
{
    // errno is read at this point, so fail has to be called straight after the failing call.
    m_error = what + ": " + std::strerror(errno);
    return false;
}

bool CArchiveWriter::openFileFor(const CCivilDate& date)
{
    // At most one file is open at a time; a failed close of the previous day's file stops the
    // switch.
    if (!finish()) {
        return false;
    }
    if (!make_folder(m_folder)) {
        return fail("cannot create folder " + m_folder);
    }
    const std::string path = m_folder + "/" + archive_file_name(date);
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        return fail("cannot write " + path);
    }
    m_fileDate = date;
    m_files.push_back(path);
    return true;
}

bool CArchiveWriter::write(const CSynthStep& record)
{
    const bool sameDay = m_file != nullptr && record.date.year == m_fileDate.year &&
                         record.date.month == m_fileDate.month && record.date.day == m_fileDate.day;
    if (!sameDay && !openFileFor(record.date)) {
        return false;
    }
    char text[64];
    m_block.clear();
    // A block is the second of day on its own line, then one "tag;value" line per channel;
    // channels holding NaN are skipped, so a lost value shows as a missing line.
    m_block.append(std::to_string(record.secondOfDay)).push_back('\n');
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (std::isnan(record.values[channel])) {
            continue;
        }
        format_channel_value(channel, record.values[channel], text, sizeof(text));
        m_block.append(g_ChannelTags[channel]).push_back(';');
        m_block.append(text).push_back('\n');
    }
    if (std::fwrite(m_block.data(), 1, m_block.size(), m_file) != m_block.size()) {
        return fail("cannot write " + m_files.back());
    }
    return true;
}

bool CArchiveWriter::finish()
{
    if (m_file == nullptr) {
        return true;
    }
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    // The handle is cleared even when fclose fails, so a later call never closes it twice.
    return ok || fail("cannot write " + m_files.back());
}
