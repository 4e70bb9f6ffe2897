#ifndef STEAMGEN_SERVICE_QUEUE_ENDPOINT_H
#define STEAMGEN_SERVICE_QUEUE_ENDPOINT_H

#include <functional>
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

// follow_name: when the name no longer leads to the held queue, one line
// "<owner>: queue <name> was removed, opening the name again", the old
// descriptor closed, and the name opened again with open (its open line as
// at the start). 0 when the name is (again) in use, 1 when that open failed.
int FollowQueueName(const char* owner, int& descriptor, const std::string& name, const std::function<int()>& open);

// clear_mq: closes an open descriptor and reports it, marks it closed. The
// queue's name is kept: the producer and the consumer hold the queue too, and
// a restarted service must find them on it. Removing a name is the job of the
// tools that manage a run's queues (steamgen_queues, process_watchdog).
void ClearQueue(const char* owner, int& descriptor);

// Destructor: the same without a word and ignoring the result.
void ReleaseQueue(int& descriptor);

#endif
