/*
 * Runs steamgen_init on standard output and error and returns its status.
 */
#include <iostream>

#include "tools/init_values/init_values_program.h"

int main(int argc, char** argv)
{
    return SteamgenInitMain(argc, argv, std::cout, std::cerr);
}
