/*
 * Runs archive_synth_main on the arguments and standard streams.
 */
#include <iostream>

#include "tools/archive_synth/synth_program.h"

int main(int argc, char** argv)
{
    return archive_synth_main(argc, argv, std::cout, std::cerr);
}
