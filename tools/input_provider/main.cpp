#include "tools/input_provider/input_player.h"

int main(int argc, char** argv)
{
    return RunInputPlayer(argc, argv);
}
