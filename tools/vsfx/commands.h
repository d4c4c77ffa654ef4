// The subcommands of the vsfx host program. Each takes the arguments after
// its own name (argv[0] is the subcommand) and returns the exit status.
#ifndef VSFX_TOOLS_VSFX_COMMANDS_H
#define VSFX_TOOLS_VSFX_COMMANDS_H

// vsfx create: makes a self-extractor from files or an existing ZIP.
int createCommand(int argc, char** argv);
// vsfx inspect: shows a self-extractor's record, header block, tests, entries.
int inspectCommand(int argc, char** argv);
// vsfx run: runs a self-extractor's archive on the host (tools/vsfx/run.cpp).
int runCommand(int argc, char** argv);

// The vsfx command line after the program name was read (main.cpp).
int vsfxMain(int argc, char** argv);

#endif
