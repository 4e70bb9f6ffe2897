#include "tools/output_receiver/output_drain.h"

int main()
{
    return RunOutputDrain();
}
