#include "service/service_modules.h"

#include "service/steamgen/steamgen_module.h"

void AddServiceModules(std::vector<CKelvoModule*>& modules, const std::vector<std::string>& outputFolders,
                       CReportManager* clock)
{
    // The steam-generator module is the service's one computing module.
    modules.push_back(new CSteamgenModule(outputFolders, clock));
}
