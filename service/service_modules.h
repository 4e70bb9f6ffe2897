#ifndef STEAMGEN_SERVICE_SERVICE_MODULES_H
#define STEAMGEN_SERVICE_SERVICE_MODULES_H

#include <string>
#include <vector>

#include "service/report/kelvo_module.h"
#include "service/report/report_manager.h"

// The steam-generator module's state and record log, in the working directory.
constexpr const char* kSteamgenStateFile = "steamgen_state.bin";
constexpr const char* kSteamgenStateLog = "steamgen_state.log";

// Creates the service's computing modules and appends them to the list, which
// owns them from then on. Every module gets all output folders (in
// command-line order) and the one report clock.
void AddServiceModules(std::vector<CKelvoModule*>& modules, const std::vector<std::string>& outputFolders,
                       CReportManager* clock);

#endif
