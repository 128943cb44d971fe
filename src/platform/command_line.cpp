// The Windows command line of an argument vector.
#include "platform/command_line.h"

namespace corvel::platform {

std::string quote_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled and the quote escaped.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');  // the closing quote follows them
    out += '"';
    return out;
}

std::string command_line(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            const std::string& program = argv[0];
            const bool bare = !program.empty() && program.find_first_of(" \t") == std::string::npos;
            out += bare ? program : "\"" + program + "\"";
        } else {
            out += ' ';
            out += quote_argument(argv[i]);
        }
    }
    return out;
}

}  // namespace corvel::platform
