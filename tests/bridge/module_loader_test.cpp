// Loading a Windows module: what qelhost says when it cannot be run.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "server/site/module_loader.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsModuleLoading, IsChosenByTheExtensionInAnyCase)
{
    EXPECT_TRUE(qelhost::IsWindowsModule("build/win32/qeldb.dll"));
    EXPECT_TRUE(qelhost::IsWindowsModule("C/QELDB.DLL"));
    EXPECT_FALSE(qelhost::IsWindowsModule("build/native/libqeldb.so"));
    EXPECT_FALSE(qelhost::IsWindowsModule("dll"));
}

TEST(WindowsModuleLoading, AMissingDllOrBridgeIsNamed)
{
    std::string pattern = (fs::temp_directory_path() / "qel-bridge-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::string error;
    EXPECT_EQ(qelhost::Module::Load(folder / "qeldb.dll", &error), nullptr);
    EXPECT_EQ(error,
              "cannot load the module " + (folder / "qeldb.dll").string() + ": no such file");

    std::ofstream(folder / "qeldb.dll") << "MZ";
    EXPECT_EQ(qelhost::Module::Load(folder / "qeldb.dll", &error), nullptr);
    EXPECT_EQ(error, "cannot run the module " + (folder / "qeldb.dll").string() + ": its bridge " +
                         (folder / "qelbridge.exe").string() +
                         " is missing (build the win32 preset)");
    fs::remove_all(folder);
}

} // namespace
