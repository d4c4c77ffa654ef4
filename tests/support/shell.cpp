#include "support/shell.h"

#include <stdio.h>
#include <sys/wait.h>

Outcome runShell(const std::string& command) {
    Outcome o{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return o;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) o.output.append(buffer, n);
    int rc = pclose(p);
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return o;
}

std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
