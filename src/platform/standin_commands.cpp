// Starting programs and the Windows commands the system runs, for the stand-in platform. The world
// decides what Windows would (an elevated reader refuses a plain start with 740, the runas answer, a
// client that survives taskkill); everything it does not simulate is this machine's own.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/text.h"
#include "platform/standin.h"
#include "wire/wire.h"

namespace corvel::platform {

namespace {

constexpr const char* kNotFound = "[WinError 2] The system cannot find the file specified";

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<long long> to_number(std::string_view s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The program a command names, as Windows finds it: file name, lower case, ".exe" dropped.
std::string program_word(const std::string& arg0) {
    std::string w = lower_ascii(local::file_name(arg0));
    if (w.ends_with(".exe")) w.resize(w.size() - 4);
    return w;
}

CommandResult finished(std::string output, int code) {
    CommandResult r;
    r.ran = true;
    r.exit_code = code;
    r.output = std::move(output);
    return r;
}

// The value of "IMAGENAME eq <name>" (any case, any blanks around "eq").
std::optional<std::string> image_filter(std::string_view filter) {
    auto words = text::split_ws(std::string(filter));
    if (words.size() != 3 || lower_ascii(words[0]) != "imagename" || lower_ascii(words[1]) != "eq")
        return std::nullopt;
    return words[2];
}

// "name='<name>'" of a wmic where clause.
std::optional<std::string> wmic_name(std::string_view clause) {
    const std::string l = lower_ascii(clause);
    if (!l.starts_with("name='") || !l.ends_with("'") || l.size() < 7) return std::nullopt;
    return std::string(clause.substr(6, clause.size() - 7));
}

std::vector<std::string> words_of(const std::string& params) { return text::split_ws(params); }

// A command over the process table while the table cannot be read: it does not run, as a command
// that the system cannot answer does not.
CommandResult walk_failed() {
    CommandResult r;
    r.error = "the process table cannot be read: the desktop is not answering";
    return r;
}

// The environment entry that ties a program started here to the world's desktop at `endpoint`.
std::string desktop_entry(const HostPort& endpoint) {
    return std::string(local::DESKTOP_VARIABLE) + "=" + local::desktop_address(endpoint);
}

}  // namespace

ProcessStart StandInPlatform::create_process(const std::string& exe, const std::vector<std::string>& args,
                                             const std::string& cwd) {
    std::vector<wire::Arg> ask_args{exe, cwd};
    for (const auto& a : args) ask_args.emplace_back(a);
    if (auto verdict = ask("createprocess", ask_args); verdict && !verdict->empty()) {
        // "STARTED <pid>": a program the world simulates (its screen reader) started there.
        constexpr std::string_view started_word = "STARTED ";
        if (verdict->starts_with(started_word)) {
            ProcessStart started;
            auto pid = to_number(std::string_view(*verdict).substr(started_word.size()));
            started.started = pid && *pid > 0;
            started.pid = started.started ? static_cast<Pid>(*pid) : 0;
            if (!started.started) {
                started.error = WIN_ERROR_FILE_NOT_FOUND;
                started.error_text = "The world refused the start.";
            }
            return started;
        }
        ProcessStart refused;
        auto code = to_number(*verdict);
        refused.error = code ? static_cast<std::uint32_t>(*code) : WIN_ERROR_FILE_NOT_FOUND;
        refused.error_text = refused.error == WIN_ERROR_ELEVATION_REQUIRED ? "The requested operation requires elevation."
                                                                        : "The world refused the start.";
        return refused;
    }
    const std::string path = local::resolve_program(exe);
    if (path.empty()) {
        ProcessStart missing;
        missing.error = WIN_ERROR_FILE_NOT_FOUND;
        missing.error_text = "The system cannot find the file specified.";
        return missing;
    }
    return local::spawn(path, args, cwd, {desktop_entry(endpoint_())});
}

std::intptr_t StandInPlatform::shell_execute(const std::string& verb, const std::string& file,
                                             const std::string& params, const std::string& directory, int /*show*/) {
    std::intptr_t code = 42;  // any value above 32 is a start
    if (auto r = ask("shellexecute", {verb, file, params}); r && !r->empty()) {
        if (auto v = to_number(*r)) code = static_cast<std::intptr_t>(*v);
    }
    if (code <= 32) return code;
    const std::string path = local::resolve_program(file);
    if (path.empty()) return SHELL_ERR_FILE_NOT_FOUND;
    auto started = local::spawn(path, words_of(params), directory, {desktop_entry(endpoint_())});
    return started.started ? code : SHELL_ERR_FILE_NOT_FOUND;
}

// One pid: "KILLED" by the world (its own process), "REFUSED" (a client that will not die), or a
// real process of this user and of this desktop killed here.
std::string StandInPlatform::kill_pid(Pid pid, bool tree, int& status) {
    const std::string id = std::to_string(pid);
    bool silent = false;
    auto verdict = ask_noting_silence("taskkill", {static_cast<long long>(pid)}, silent);
    if (verdict && *verdict == "KILLED") return "SUCCESS: The process with PID " + id + " has been terminated.\r\n";
    // A silent world would have had its say on its own programs (a client that refuses to die): they
    // wait for its answer. Another world's programs live on another computer.
    const bool refused = (verdict && *verdict == "REFUSED") || (silent && ours(pid));
    if (refused) {
        status = 1;
        return "ERROR: The process with PID " + id + " could not be terminated.\r\nReason: Access is denied.\r\n";
    }
    const auto desktop = local::desktop_of(pid);
    if (!local::exit_code(pid) || local::exit_code(pid) != 259u ||
        (desktop && *desktop != local::desktop_address(endpoint_()))) {
        status = 128;
        return "ERROR: The process \"" + id + "\" not found.\r\n";
    }
    if (!local::owned_by_me(pid) || !local::kill(pid, tree)) {
        status = 1;
        return "ERROR: The process with PID " + id + " could not be terminated.\r\nReason: Access is denied.\r\n";
    }
    return "SUCCESS: The process with PID " + id + " has been terminated.\r\n";
}

CommandResult StandInPlatform::run_command(const std::vector<std::string>& argv, double /*timeout*/) {
    CommandResult not_found;
    not_found.error = kNotFound;
    if (argv.empty()) return not_found;
    const std::string program = program_word(argv[0]);
    std::vector<std::string> lower;
    for (const auto& a : argv) lower.push_back(lower_ascii(a));
    auto has = [&](std::string_view sw) { return std::find(lower.begin() + 1, lower.end(), sw) != lower.end(); };
    auto after = [&](std::string_view sw) -> std::optional<std::string> {
        for (std::size_t i = 1; i + 1 < lower.size(); ++i)
            if (lower[i] == sw) return argv[i + 1];
        return std::nullopt;
    };

    if (program == "taskkill") {
        if (!has("/f")) return finished("ERROR: Invalid syntax. /F is required here.\r\n", 1);
        if (auto pid_text = after("/pid")) {
            auto pid = to_number(*pid_text);
            if (!pid || *pid <= 0) return finished("ERROR: Invalid syntax. Value expected for '/PID'.\r\n", 1);
            int status = 0;
            std::string out = kill_pid(static_cast<Pid>(*pid), has("/t"), status);
            return finished(out, status);
        }
        if (auto name = after("/im")) {
            const auto running = process_list();
            if (!running) return walk_failed();
            std::string out;
            int status = 0;
            bool any = false;
            const std::string want = lower_ascii(*name);
            for (const auto& e : *running) {
                if (lower_ascii(e.image) != want) continue;
                any = true;
                int one = 0;
                std::string line = kill_pid(e.pid, false, one);
                if (one == 0)
                    line = "SUCCESS: The process \"" + e.image + "\" with PID " + std::to_string(e.pid) +
                           " has been terminated.\r\n";
                else
                    status = one;
                out += line;
            }
            if (!any) return finished("ERROR: The process \"" + *name + "\" not found.\r\n", 128);
            return finished(out, status);
        }
        return finished("ERROR: Invalid syntax.\r\n", 1);
    }

    if (program == "tasklist") {
        auto filter = after("/fi");
        auto name = filter ? image_filter(*filter) : std::nullopt;
        if (!name) return finished("ERROR: Invalid argument/option.\r\n", 1);
        const auto running = process_list();
        if (!running) return walk_failed();
        std::string out;
        const std::string want = lower_ascii(*name);
        for (const auto& e : *running) {
            if (lower_ascii(e.image) != want) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%-25s %8u %-16s %11d %12s K\r\n", e.image.c_str(), e.pid, "Console", 1,
                          "10,240");
            out += line;
        }
        if (out.empty()) out = "INFO: No tasks are running which match the specified criteria.\r\n";
        if (!has("/nh") && out[0] != 'I')
            out = "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
                  "========================= ======== ================ =========== ============\r\n" +
                  out;
        return finished(out, 0);
    }

    if (program == "wmic") {
        // wmic process where name='<name>' get ExecutablePath /value
        if (lower.size() != 7 || lower[1] != "process" || lower[2] != "where" || lower[4] != "get" ||
            lower[5] != "executablepath" || lower[6] != "/value")
            return finished("Invalid query\r\n", 1);
        auto name = wmic_name(argv[3]);
        if (!name) return finished("Invalid query\r\n", 1);
        const auto running = process_list();
        if (!running) return walk_failed();
        std::string out;
        const std::string want = lower_ascii(*name);
        for (const auto& e : *running) {
            if (lower_ascii(e.image) != want) continue;
            auto p = process_image_path(e.pid);
            out += "\r\r\n\r\r\nExecutablePath=" + (p.status == ImageRead::ok ? p.path : std::string()) + "\r\r\n";
        }
        if (out.empty()) return finished("No Instance(s) Available.\r\n", 0);
        return finished(out + "\r\r\n\r\r\n", 0);
    }

    return not_found;
}

}  // namespace corvel::platform
