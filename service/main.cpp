#include "service/service_modules.h"
#include "service/service_runtime.h"

int main(int argc, char* argv[])
{
    return RunService(argc, argv, AddServiceModules);
}
