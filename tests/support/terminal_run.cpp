#include "support/terminal_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& prompt, const std::string& reply,
                          int timeout_ms) {
    TerminalRun run;
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        run.seen = "forkpty failed";
        return run;
    }
    if (pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            run.stuck = true;
            kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        run.seen.append(buffer, (size_t)n);
        if (!run.answered && !prompt.empty() && run.seen.find(prompt) != std::string::npos) {
            run.answered = write(master, reply.data(), reply.size()) == (ssize_t)reply.size();
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
