#ifndef STEAMGEN_SERVICE_QUEUE_ENDPOINT_H
#define STEAMGEN_SERVICE_QUEUE_ENDPOINT_H

#include <string>

// What Input_receiver and Output_provider share: their console lines and the
// closing of a queue. owner is the class name that starts every line.

// "<owner>: <text>"
void PrintQueueLine(const char* owner, const std::string& text);
// "<owner>: <text>, error: <strerror(errno)>"
void PrintQueueFailure(const char* owner, const std::string& text);

// Marks the result of an open: 0 and "mq_open success" when the descriptor is
// valid, else 1 and the failure line (the descriptor stays -1).
int ReportQueueOpen(const char* owner, int descriptor);

// clear_mq: closes an open descriptor and reports it, marks it closed, then
// removes the name whether or not it was open and reports that.
void ClearQueue(const char* owner, int& descriptor, const std::string& name);

// Destructor: the same without a word and ignoring the results.
void ReleaseQueue(int& descriptor, const std::string& name);

#endif
