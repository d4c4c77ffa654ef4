// The files and folders that go into a new archive, gathered before
// anything is read or written: every name, size and time, in the order of
// the names, so that the archive depends on what the inputs hold and not on
// the order in which a file system or a shell lists them.
#ifndef VSFX_TOOLS_VSFX_INPUTS_H
#define VSFX_TOOLS_VSFX_INPUTS_H

#include <functional>
#include <string>
#include <vector>

#include "tools/vsfx/host_fs.h"

struct InputItem {
    std::string path;  // on this machine
    std::string name;  // in the archive; folders end in "/"
    HostFileInfo st;
};

// Each input file under its own name, each folder's contents with names
// relative to it, following symbolic links. Sorted by name, byte by byte
// (a folder comes right before its contents). Refuses, naming the file, an
// unreadable input, a name the stub cannot take and two inputs of one name.
// found(n) hears how many were found so far.
std::vector<InputItem> gatherInputs(const std::vector<std::string>& inputs,
                                    const std::function<void(size_t found)>& found);

#endif
