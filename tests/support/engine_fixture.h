// A test fixture for the engine: the buffers start-up would make, the CRC
// table and signatures, the resource store, a scripted front end, and a fresh
// temporary folder per test. Runs go through runUnzip as the dialog starts them.
#ifndef VSFX_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define VSFX_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scripted_ui.h"

class EngineTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes to a file under the test's folder and returns its path.
    std::string writeFile(const std::string& name, const std::string& bytes);
    // Makes path (under the test's folder) the program's own file and opens it.
    void useArchive(const std::string& path, uint32_t archive_offset = 0);
    // Writes the archive, opens it as the own file and runs one unzip.
    int runOn(const std::string& archive_bytes, uint32_t archive_offset = 0);
    // One unzip run over the archive already opened.
    int run();

    // The texts of every reportFatal, joined by newlines.
    std::string fatalText() const;
    // Message 36 as readError shows it for code.
    std::string readErrorText(int code) const;

    std::string dir;  // the test's own folder (removed afterwards)
    std::string out;  // the unzip folder, dir + "/out"
    ScriptedUi ui;
};

// path with every "/" made "\", as the engine writes output paths.
std::string win(std::string path);
// The content of a file, or "<missing>" when there is none.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Every file and folder below root, relative, sorted; folders end in "/".
std::vector<std::string> listTree(const std::string& root);
// Runs a shell command; fails the test when it does not succeed.
void shell(const std::string& command);

#endif
