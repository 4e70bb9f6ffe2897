#include "tools/emulation_control/process_watchdog.h"

int main(int argc, char** argv)
{
    return RunProcessWatchdog(argc, argv);
}
