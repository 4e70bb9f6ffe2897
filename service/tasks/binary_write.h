#ifndef STEAMGEN_SERVICE_TASKS_BINARY_WRITE_H
#define STEAMGEN_SERVICE_TASKS_BINARY_WRITE_H

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <ostream>

// Pieces shared by the binary writers of the task library. The data file is
// read on the same platform family: values go out in host byte order, 32-bit
// integers and IEEE-754 doubles, field by field with no gaps.

static_assert(sizeof(double) == 8, "data file values are 8-byte doubles");

inline void WriteInt32(std::ostream& out, int32_t value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

inline void WriteDouble(std::ostream& out, double value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Runs `write` on the stream and tells whether it reached the stream: false
// for a null stream, for a stream that throws on failure (the exception is
// caught and `message` printed on the error stream, one line) and for a
// stream left in a failed state. The catch is for std::exception because the
// library may throw an ios_base::failure of the other C++ ABI.
template <typename WriteFn>
bool GuardedWrite(std::ofstream* out, const char* message, WriteFn&& write) {
    if (out == nullptr) {
        return false;
    }
    try {
        write(*out);
    } catch (const std::exception&) {
        std::cerr << message << std::endl;
        return false;
    }
    return !out->fail();
}

constexpr const char* kWriteFailureMessage = "Exception writing to file";
constexpr const char* kTemperatureWriteFailureMessage =
    "Exception writing to file temperature residual";

#endif
