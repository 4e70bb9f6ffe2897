#ifndef STEAMGEN_FUZZ_RECORD_MUTATOR_H
#define STEAMGEN_FUZZ_RECORD_MUTATOR_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "records/kelvo_input.h"

// A fuzz input of the per-record path: whole 736-byte input records, the
// bytes of the input queue, then fewer than 736 bytes of run options (see
// steamgen_record_fuzzer.cpp). A stream of records alone is an input, too.
constexpr std::size_t kRecordSize = sizeof(CKelvoInput);

struct RecordStream {
    std::vector<CKelvoInput> records;
    std::string options;
};

RecordStream DecodeRecordStream(const uint8_t* data, std::size_t size);
// Writes as many whole records as fit before the options; returns the size.
std::size_t EncodeRecordStream(const RecordStream& stream, uint8_t* data, std::size_t maxSize);

// Mutations that know the record: a value of one channel or of a channel
// group (the gauges of a steam generator, the temperatures of a leg) set to
// a special double (NaN, +-Inf, 1e308, denormals, the ends of the
// coefficient table) or moved by a step that matters (a jump of 2 mm, the
// 0.01 mm follow step, a limit); time stamps moved by a second, a minute, an
// hour, a day, years, backwards, or set to the ends of the calendar, and
// nanoseconds to 1e9 and beyond; the initial-values flag; records repeated,
// dropped, swapped, or the plant run on for some steps. raw mutates bytes
// the way libFuzzer does (LLVMFuzzerMutate in the fuzzer).
class RecordMutator {
public:
    using RawMutate = std::size_t (*)(uint8_t* data, std::size_t size, std::size_t maxSize);

    RecordMutator(unsigned seed, RawMutate raw) : m_random(seed), m_raw(raw) {}

    // Mutates the stream; at most maxRecords records stay.
    void mutate(RecordStream& stream, std::size_t maxRecords);
    // The first records of one stream and the last of another.
    RecordStream crossOver(const RecordStream& first, const RecordStream& second, std::size_t maxRecords);

private:
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : m_random() % bound; }
    bool chance(unsigned percent) { return below(100) < percent; }

    void changeValues(RecordStream& stream);
    void changeTime(RecordStream& stream);
    void changeStructure(RecordStream& stream, std::size_t maxRecords);
    void changeOptions(RecordStream& stream);
    void mutateRaw(RecordStream& stream);
    double newValue(double value, int channel);

    std::mt19937_64 m_random;
    RawMutate m_raw;
};

#endif
