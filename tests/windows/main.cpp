// The Windows platform's suite: the process's root folder is a fresh one of its own (the screen
// reader's library is looked for there), fixed before any test asks for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "desktop_fixture.h"
#include "root/root.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corvel::wintest::ScratchFolder root;
    const auto folder = root.path() / "corvel";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.ini") << "[corvel]\n";
    _putenv_s("CORVEL_ROOT", folder.string().c_str());
    corvel::root::bot_root();
    return RUN_ALL_TESTS();
}
