#pragma once
// The script runner's path rule and the console prompt.
//
//   package::script_file("login.py");       // <root>/scripts/login.py, whatever the working directory
//   package::script_file("/opt/x/run.py");  // an absolute path as it is
//   std::string name = package::entry("Character name");   // speaks it, reads one console line
//
// Running the file is the scripting host's (the binding's): a fresh module for every call, on the
// calling thread, with the whole script API bound in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvel::package {

// The file run_script runs: an absolute path unchanged, a relative one under <root>/scripts (so
// sub-folders are allowed).
std::filesystem::path script_file(std::string_view script_path);

// Speaks a non-empty prompt, shows "[entry] <prompt>: " without a line break and returns the next
// console line stripped; the end of input is an EOFError to the caller.
std::string entry(std::string_view prompt = "");

}  // namespace corvel::package
