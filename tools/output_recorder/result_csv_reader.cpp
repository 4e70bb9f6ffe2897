/*
 * Reads one CSV line back into a CKelvoOutput. A small field walker hands out the fields from left
 * to right, and ParseResultCsvLine asks it for an integer, a double or a skip in the writer's
 * column order. The first failure clears the walker's ok flag, and every request after that fails
 * too. The record is filled in a local copy and handed out only when every field read and nothing
 * was left over.
 */
#include "tools/output_recorder/result_csv_reader.h"

#include <charconv>
#include <cstdint>

namespace {

// Walks the fields of one line in the writer's column order.
class FieldReader {
public:
    explicit FieldReader(const std::string& line) : m_at(line.data()), m_end(line.data() + line.size()) {}

    bool ok() const { return m_ok; }
    // True when every field was taken and nothing is left.
    bool done() const { return m_ok && m_at == nullptr; }

    template <typename Integer>
    void integer(Integer& value)
    {
        const char* end = nullptr;
        const char* start = next(end);
        // from_chars on an empty field returns ptr equal to end, so the start == end test is what
        // refuses an empty integer. The ptr test refuses trailing text: for "12x" it stops at 'x'.
        if (start == nullptr || std::from_chars(start, end, value).ptr != end || start == end) {
            m_ok = false;
        }
    }
    void number(double& value)
    {
        const char* end = nullptr;
        const char* start = next(end);
        if (start == nullptr) {
            m_ok = false;
        } else if (start == end) {
            // An empty double field is the writer's NaN, read back as the missing value.
            value = g_MissingValue;
        } else if (std::from_chars(start, end, value).ptr != end) {
            m_ok = false;
        }
    }
    void skip()
    {
        const char* end = nullptr;
        if (next(end) == nullptr) {
            m_ok = false;
        }
    }

private:
    // The next field's start, with end set; null when the line has no more.
    const char* next(const char*& end)
    {
        if (!m_ok || m_at == nullptr) {
            return nullptr;
        }
        const char* start = m_at;
        end = start;
        while (end != m_end && *end != ',') {
            ++end;
        }
        // After the last field, m_at becomes null. A trailing comma leaves one more empty field:
        // "1,2," gives three fields, not two.
        m_at = end == m_end ? nullptr : end + 1;
        return start;
    }

    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

}  // namespace

bool ParseResultCsvLine(const std::string& line, CKelvoOutput& record)
{
    // The output record is untouched on any failure.
    CKelvoOutput read{};
    FieldReader fields(line);
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    fields.integer(seconds);
    fields.integer(nanoseconds);
    read.m_TimeStamp.tv_sec = static_cast<time_t>(seconds);
    read.m_TimeStamp.tv_nsec = static_cast<long>(nanoseconds);
    fields.skip();  // time_utc
    fields.skip();  // time_local
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            // Each generator's rows are adjacent in the per-row arrays, while the per-generator
            // arrays are indexed by sg.
            const int i = kRowsPerSteamgen * sg + row;
            fields.number(read.m_LongitudinalDisplacement[i]);
            fields.number(read.m_LateralDisplacement[i]);
            fields.number(read.m_LongitudinalSqueezing[i]);
            fields.number(read.m_AngleOfRotation[i]);
            fields.number(read.m_Dxd[i]);
            fields.number(read.m_Dyd[i]);
            fields.integer(read.m_CorrectnessFlag[i]);
        }
        fields.number(read.m_MCPLongitudalDisplacement[sg]);
        fields.number(read.m_MCPLateralDisplacement[sg]);
        fields.integer(read.m_MCPCorrectnessFlag[sg]);
        fields.number(read.m_AbsTemperatureHot[sg]);
        fields.number(read.m_AbsTemperatureCold[sg]);
        fields.integer(read.m_AlarmsFlag[sg]);
    }
    // done() catches both a failed field and extra fields after the last column.
    if (!fields.done()) {
        return false;
    }
    record = read;
    return true;
}
