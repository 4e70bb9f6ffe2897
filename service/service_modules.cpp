#include "service/service_modules.h"

#include "service/steamgen/steamgen_module.h"

void AddServiceModules(std::vector<CKelvoModule*>& modules, const std::vector<std::string>& outputFolders,
                       CReportManager* clock)
{
    // The steam-generator module is the service's one computing module. Its
    // state outlives the process, in the working directory (under systemd
    // the unit's state directory).
    CSteamgenModule* module = new CSteamgenModule(outputFolders, clock);
    module->enableRestarts(kSteamgenStateFile, kSteamgenStateLog);
    modules.push_back(module);
}
