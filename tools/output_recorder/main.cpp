#include <iostream>

#include "records/console_stream.h"
#include "tools/output_recorder/output_recorder.h"

int main(int argc, char** argv)
{
    // Console lines, alarm events among them, never hold up the reception.
    ScopedStandardConsole console;
    return OutputRecorderMain(argc, argv, std::cout, std::cerr);
}
