#pragma once
// A Windows command line from an argument vector: the program's own parser (CommandLineToArgvW, the
// C runtime's) reads exactly these arguments back. No shell is involved, so nothing in an argument
// (&, |, %, ^, quotes) means anything but itself.
//
//   command_line({R"(C:\Program Files\tool.exe)", R"(C:\x\)", "a b", R"(say "hi")", R"(C:\my dir\)"})
//   gives the text   "C:\Program Files\tool.exe" C:\x\ "a b" "say \"hi\"" "C:\my dir\\"
#include <string>
#include <string_view>
#include <vector>

namespace corvel::platform {

// One argument as the parser reads it back: left bare when it has no blank, tab, line break or
// quote (and is not empty), else quoted, with a backslash before each quote and each run of
// backslashes doubled where a quote follows it.
std::string quote_argument(std::string_view arg);

// The program first (quoted when it holds a blank; a program path never holds a quote, and the
// parser reads the first word without backslash escapes), then every argument by quote_argument.
std::string command_line(const std::vector<std::string>& argv);

}  // namespace corvel::platform
