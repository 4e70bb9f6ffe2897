#ifndef STEAMGEN_TESTS_SUPPORT_SERVICE_LIFE_H
#define STEAMGEN_TESTS_SUPPORT_SERVICE_LIFE_H

#include <mqueue.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "support/test_support.h"

// The records of an archive as input_player sends them: the folder's "qrm2*"
// files in byte order of their names, read by the player's own reader, the
// first record asking for the initial values file. Empty with error set when
// the folder holds none.
std::vector<CKelvoInput> ReadArchiveRecords(const std::string& folder, std::string& error);

// One life of a real steamgen_service (program) in a working folder, writing
// into an output folder, in UTC, on the queues named by the environment
// (ScopedQueueNames): fed records as a producer feeds them, its results read
// as a consumer reads them, and ended as a service manager ends it.
class ServiceLife {
public:
    ServiceLife(const std::string& program, const std::string& workDir, const std::string& outDir);
    ~ServiceLife();
    ServiceLife(const ServiceLife&) = delete;
    ServiceLife& operator=(const ServiceLife&) = delete;

    // Sends records [first, last), the first asking for the initial values
    // file when initFlag, and collects the results until the one of the last
    // record has come: everything sent was computed and filed. False (with
    // failure() saying why) when the service ended or stopped answering.
    bool feed(const std::vector<CKelvoInput>& records, std::size_t first, std::size_t last, bool initFlag);
    // SIGTERM (the service finishes its files and ends with 1) or SIGKILL;
    // false when it does not end in time.
    bool stop(int signal);

    // Every result received, in order.
    const std::vector<CKelvoOutput>& outputs() const { return m_outputs; }
    std::string console() const { return m_service->output(); }
    int exitStatus() const { return m_service->exitStatus(); }
    const std::string& failure() const { return m_failure; }

private:
    void receive();

    mqd_t m_input;
    mqd_t m_output;
    std::unique_ptr<ChildProcess> m_service;
    std::vector<CKelvoOutput> m_outputs;
    std::string m_failure;
};

#endif
