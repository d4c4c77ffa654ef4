#include "tools/vsfx/inputs.h"

#include <algorithm>
#include <utility>

#include "tools/vsfx/file_io.h"
#include "tools/vsfx/zip_format.h"

namespace {

typedef std::vector<std::pair<uint64_t, uint64_t>> OpenFolders;  // volume and index of each

struct Gathering {
    std::vector<InputItem> items;
    OpenFolders open_folders;
    std::function<void(size_t)> found;

    void addTree(const std::string& folder, const std::string& prefix) {
        // In name order already here, so that of two bad inputs the same
        // one is named every time.
        std::vector<std::string> names = folderNames(folder);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) addItem(childPath(folder, n), prefix + n);
    }

    void addItem(const std::string& path, const std::string& name) {
        InputItem item;
        item.path = path;
        item.st = hostFileInfo(path);
        if (item.st.folder) {
            std::pair<uint64_t, uint64_t> id(item.st.volume, item.st.index);
            if (std::find(open_folders.begin(), open_folders.end(), id) != open_folders.end())
                fail("cannot read " + path + ": a symbolic link leads back into a folder that contains it");
            item.name = name + "/";
            items.push_back(item);
            open_folders.push_back(id);
            addTree(path, item.name);
            open_folders.pop_back();
        } else {
            item.name = name;
            items.push_back(item);
        }
        found(items.size());
    }
};

}  // namespace

std::vector<InputItem> gatherInputs(const std::vector<std::string>& inputs,
                                    const std::function<void(size_t)>& found) {
    Gathering g;
    g.found = found;
    for (const std::string& input : inputs) {
        HostFileInfo st = hostFileInfo(input);
        if (st.folder) {
            g.open_folders.push_back({st.volume, st.index});
            g.addTree(input, "");
            g.open_folders.pop_back();
        } else {
            g.addItem(input, baseName(input));
        }
    }
    std::vector<InputItem>& items = g.items;
    for (const InputItem& item : items) {
        if (item.name.size() > ZIP_NAME_MAX)
            fail("the name " + item.name + " (from " + item.path + ") is " + std::to_string(item.name.size()) +
                 " bytes long; the stub takes names of at most " + std::to_string((int)ZIP_NAME_MAX) + " bytes");
    }
    // Byte order, the same under every locale.
    std::stable_sort(items.begin(), items.end(),
                     [](const InputItem& a, const InputItem& b) { return a.name < b.name; });
    for (size_t i = 1; i < items.size(); i++)
        if (items[i].name == items[i - 1].name)
            fail("two inputs would both be stored as " + items[i].name + ": " + items[i - 1].path + " and " +
                 items[i].path);
    return items;
}
