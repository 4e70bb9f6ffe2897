#include <iostream>

#include "tools/output_recorder/output_recorder.h"

int main(int argc, char** argv)
{
    return OutputRecorderMain(argc, argv, std::cout, std::cerr);
}
