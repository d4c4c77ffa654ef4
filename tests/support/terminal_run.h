// Runs a program on a pseudo-terminal of its own, as a user at a terminal
// runs it: its input, output and errors are the terminal.
#ifndef VSFX_TESTS_SUPPORT_TERMINAL_RUN_H
#define VSFX_TESTS_SUPPORT_TERMINAL_RUN_H

#include <string>
#include <vector>

struct TerminalRun {
    int status = -1;     // the exit code; -1 when it did not exit
    std::string seen;    // everything the terminal received
    bool answered = false;  // the reply was typed
    bool stuck = false;     // silent for too long, and killed
};

// Runs program with args (and env's NAME=VALUE settings). Once the terminal
// has shown prompt (when not empty), reply is typed, once. A program silent
// for timeout_ms is killed.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, const std::string& prompt = "",
                          const std::string& reply = "", int timeout_ms = 20000);

#endif
