// One soak run: a board, the program against it with one fault, and the
// checks afterwards.
#ifndef KIVRO_TESTS_SOAK_TRIAL_RUN_H
#define KIVRO_TESTS_SOAK_TRIAL_RUN_H

#include <string>
#include <vector>

#include "tests/soak/fault_plan.h"

namespace soak {

struct Programs {
    std::string kivro;        // standard pacing, for Intel HEX files
    std::string kivro_short;  // short pacing, for BASIC programs
    std::string board;
};

struct TrialResult {
    int status = -1;       // the exit status, -1 when it did not exit
    int signal = 0;        // the signal that ended it, if one did
    bool completed = false;  // "Download Completed..." was shown
    int echoed = 0;          // board letters echoed during the transfer
    std::vector<std::string> problems;  // empty: the run went as it must
    std::string output;    // what the program wrote
    std::string command;   // how it was run, for the report
    std::string skipped;   // why the machine cannot have this run's fault
    int ended_after_ms = -1;  // from the signal to the program's end
};

TrialResult run_trial(const Programs& programs, const TrialPlan& plan, const std::string& work_root);

}  // namespace soak

#endif
