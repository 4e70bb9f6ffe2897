#ifndef STEAMGEN_TESTS_SERVICE_SCRIPTED_MODULE_H
#define STEAMGEN_TESTS_SERVICE_SCRIPTED_MODULE_H

#include <iostream>
#include <string>
#include <vector>

#include "service/report/kelvo_module.h"

// A module that returns a scripted series of results (the last one repeats),
// logs every step by the record's second and its own destruction, and marks
// its output record with the second it computed.
class ScriptedModule : public CKelvoModule {
public:
    ScriptedModule(const std::string& name, const std::vector<int>& results, std::vector<std::string>* log,
                   const std::vector<std::string>& folders, CReportManager* clock)
        : CKelvoModule(folders, clock), m_name(name), m_results(results), m_log(log)
    {
    }
    // Printed too, so that a test of a finished process can count it.
    ~ScriptedModule() override
    {
        m_log->push_back(m_name + " destroyed");
        std::cout << m_name << " destroyed" << std::endl;
    }

    int run(const CKelvoInput& input, CKelvoOutput* output) override
    {
        m_log->push_back(m_name + " " + std::to_string(input.m_TimeStamp.tv_sec) + " at clock " +
                         std::to_string(m_reportManager->getCurrentTimeT()));
        output->m_CorrectnessFlag[0] = static_cast<int32_t>(input.m_TimeStamp.tv_sec);
        int result = m_results[m_step < m_results.size() ? m_step : m_results.size() - 1];
        ++m_step;
        return result;
    }

    const std::vector<std::string>& folders() const { return m_outputFolders; }

private:
    std::string m_name;
    std::vector<int> m_results;
    std::vector<std::string>* m_log;
    std::size_t m_step = 0;
};

#endif
