#ifndef STEAMGEN_SERVICE_OUTPUT_PROVIDER_H
#define STEAMGEN_SERVICE_OUTPUT_PROVIDER_H

#include <string>

#include "records/kelvo_output.h"

// The service's end of the output queue (name from the environment, else
// "/steamgen_output_mq_m"; attributes in records/queue_definition.h).
// Every failure prints one line "Output_provider: ..., error: <system text>"
// on standard output and returns non-zero; the caller decides.
class Output_provider {
public:
    Output_provider();
    // Closes the queue if still open, silently; the name is kept.
    ~Output_provider();
    Output_provider(const Output_provider&) = delete;
    Output_provider& operator=(const Output_provider&) = delete;

    // Opens (creating if missing) the queue for writing. 0 or 1.
    int prepare();
    // Sends the record's 592 bytes with priority 0, waiting only while the
    // queue is full (a stopped consumer thus holds the service). 0 or 1;
    // kQueueInterrupted (nothing printed, nothing sent) when SIGINT or SIGTERM
    // ended the wait. While it waits for room it follows the name
    // (follow_name); 1 when the name cannot be opened again.
    int send_output(const CKelvoOutput& record);
    // The last send of an interrupted service: the result of the step it
    // finished, waiting up to waitSeconds for room on a full queue
    // whatever signals come meanwhile. 0 when sent; else 1 after one line
    // that names the record by recordTime and says why:
    //   "Output_provider: result of <recordTime> not sent at the stop: the output queue stayed full for <n> s"
    //   "Output_provider: result of <recordTime> not sent at the stop, error: <system text>"
    int send_before_stop(const CKelvoOutput& record, const std::string& recordTime, int waitSeconds);
    // As Input_receiver::follow_name, for the output queue: the next
    // consumer gets the results. 0 or 1.
    int follow_name();
    // Closes the queue if open, printing the outcome. The name is kept for
    // the restarted service and the programs on the other end.
    void clear_mq();

private:
    int m_mqDescriptor;
};

#endif
