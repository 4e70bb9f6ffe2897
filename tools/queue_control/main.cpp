/*
 * Hands the arguments and standard streams to RunQueueTool and returns its status.
 */
#include <iostream>

#include "tools/queue_control/queue_tool.h"

int main(int argc, char** argv)
{
    return RunQueueTool(argc, argv, std::cout, std::cerr);
}
