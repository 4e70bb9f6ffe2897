/*
 * Passes the arguments and standard streams to ReviewMain and exits with its result.
 */
#include <iostream>

#include "tools/steamgen_review/review_program.h"

int main(int argc, char** argv)
{
    return ReviewMain(argc, argv, std::cout, std::cerr);
}
