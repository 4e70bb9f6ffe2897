#ifndef STEAMGEN_TESTS_TASKS_TASK_BYTES_H
#define STEAMGEN_TESTS_TASKS_TASK_BYTES_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

// Helpers of the task library tests: the bytes a writer really puts into a
// file, the bytes a block should have (built field by field, independently
// of the writers), a reader that decodes them back, and a stream that fails.

// Bytes written by `write` into a fresh binary file.
inline std::string BytesWrittenBy(const std::function<void(std::ofstream*)>& write) {
    TempDir dir;
    const std::string path = dir.file("block.dat");
    {
        std::ofstream out(path, std::ios::binary);
        write(&out);
    }
    return ReadFile(path);
}

// Expected bytes, appended in host order.
class ByteBuilder {
public:
    ByteBuilder& i32(int32_t value) { return raw(&value, sizeof value); }
    ByteBuilder& f64(double value) { return raw(&value, sizeof value); }
    const std::string& bytes() const { return m_bytes; }

private:
    ByteBuilder& raw(const void* data, std::size_t size) {
        m_bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string m_bytes;
};

// Reads a block back field by field; running past the end is a test failure.
class ByteReader {
public:
    explicit ByteReader(const std::string& bytes) : m_bytes(bytes) {}
    int32_t i32() { return take<int32_t>(); }
    double f64() { return take<double>(); }
    bool atEnd() const { return m_offset == m_bytes.size(); }

private:
    template <typename T>
    T take() {
        if (m_offset + sizeof(T) > m_bytes.size()) {
            throw std::out_of_range("block ends early");
        }
        T value;
        std::memcpy(&value, m_bytes.data() + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }
    std::string m_bytes;
    std::size_t m_offset = 0;
};

// A stream that throws on the first write: not open, exceptions enabled.
inline void MakeThrowing(std::ofstream& stream) {
    stream.exceptions(std::ios::badbit | std::ios::failbit);
}

#endif
