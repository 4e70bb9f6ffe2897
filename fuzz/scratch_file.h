#ifndef STEAMGEN_FUZZ_SCRATCH_FILE_H
#define STEAMGEN_FUZZ_SCRATCH_FILE_H

#include <string>

// A file that exists only in memory for the life of the process (memfd),
// reached by a path like any file ("/proc/self/fd/<n>"): the code under test
// opens and reads it through its ordinary calls, and a fuzzer running for
// hours in many jobs leaves nothing behind.
class ScratchFile {
public:
    explicit ScratchFile(const char* name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the contents; returns the path. Aborts the fuzzer when the
    // file cannot be written, for then nothing it checks would mean anything.
    const std::string& write(const std::string& text);
    const std::string& path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

#endif
