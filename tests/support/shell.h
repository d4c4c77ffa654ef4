// Runs shell commands for the tests that drive the command-line programs.
#ifndef VSFX_TESTS_SUPPORT_SHELL_H
#define VSFX_TESTS_SUPPORT_SHELL_H

#include <string>

struct Outcome {
    int status;
    std::string output;  // stdout and stderr together
};

// Runs command with sh; its exit status (-1 when it did not exit) and all
// it printed.
Outcome runShell(const std::string& command);

// s quoted for sh, whatever it holds.
std::string q(const std::string& s);

#endif
