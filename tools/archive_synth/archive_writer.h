#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_WRITER_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "tools/archive_synth/archive_synthesizer.h"

// Writes records into one archive file per calendar day in a folder, in the
// block format the player reads. A file ends with a value line, never with a
// time line, so that the player's block state does not carry into the next
// file.
class CArchiveWriter {
public:
    explicit CArchiveWriter(std::string folder);
    ~CArchiveWriter();
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    // Appends the record's block, starting the file of its day when the day
    // changes (an existing file of that name is replaced). False, with the
    // reason in error(), when the folder or file cannot be written.
    bool write(const CSynthStep& record);
    // Closes the current file; false when its last write failed.
    bool finish();

    // Paths of the files written so far, in order.
    const std::vector<std::string>& files() const { return m_files; }
    const std::string& error() const { return m_error; }

private:
    bool openFileFor(const CCivilDate& date);
    bool fail(const std::string& what);

    std::string m_folder;
    std::FILE* m_file = nullptr;
    CCivilDate m_fileDate;
    std::string m_block;
    std::vector<std::string> m_files;
    std::string m_error;
};

// Creates folder and its missing parents (mode 0755); true when it exists as
// a folder afterwards.
bool make_folder(const std::string& folder);

#endif
