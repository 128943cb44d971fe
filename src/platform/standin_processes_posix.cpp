// This machine's own processes for the stand-in platform: real programs started in their own process
// group, a reaper that collects every child it started (so an ended child never reads as alive), and
// liveness, image paths and the process list read from procfs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/sync.h"
#include "base/threads.h"
#include "platform/standin.h"

extern char** environ;

namespace corvel::platform::local {

namespace {

constexpr std::uint32_t kStillActive = 259;
// Windows reports 1 for a process ended by TerminateProcess (taskkill /F); a signal is that here.
constexpr std::uint32_t kKilledExitCode = 1;
constexpr double kReapEvery = 0.02;

struct Children {
    std::mutex mu;                          // leaf
    std::set<pid_t> running;                // started here and not yet collected
    std::map<pid_t, std::uint32_t> ended;   // collected: their exit codes
    bool reaper_started = false;
};

Children& children() {
    // state kept: the stand-in's children, each dropped by the reaper when it ends
    static Children& c = *new Children;  // never destroyed: the reaper runs until the process ends
    return c;
}

std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return kKilledExitCode;
}

// Collects every child of ours that has ended. Only our own pids are waited for: the host process
// has children of its own (Python's subprocess) that are not ours to reap.
void reap_once() {
    Children& c = children();
    std::lock_guard g(c.mu);
    for (auto it = c.running.begin(); it != c.running.end();) {
        int status = 0;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it) {
            c.ended[*it] = exit_code_of(status);
            it = c.running.erase(it);
        } else if (r < 0 && errno == ECHILD) {
            c.ended[*it] = kKilledExitCode;  // someone else collected it
            it = c.running.erase(it);
        } else {
            ++it;
        }
    }
}

void start_reaper_locked(Children& c) {
    if (c.reaper_started) return;
    c.reaper_started = true;
    threads::start_daemon("corvel-reaper", [] {
        Event never;
        while (!never.wait(kReapEvery)) reap_once();
    });
}

std::optional<long long> parse_ll(std::string_view s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string proc_path(Pid pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The state letter and parent pid of /proc/<pid>/stat; nullopt when there is no such process.
struct StatLine {
    char state = '?';
    pid_t ppid = 0;
};
std::optional<StatLine> read_stat(Pid pid) {
    std::ifstream f(proc_path(pid, "stat"));
    if (!f) return std::nullopt;
    std::string line;
    std::getline(f, line);
    auto close = line.rfind(')');  // the command may hold blanks and parentheses
    if (close == std::string::npos || close + 4 > line.size()) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    StatLine s;
    rest >> s.state >> s.ppid;
    return s;
}

bool is_ended(const StatLine& s) { return s.state == 'Z' || s.state == 'X'; }

// The exit code of one of our children that has just ended (a zombie the reaper has not met yet).
std::optional<std::uint32_t> collect_now(Pid pid) {
    reap_once();
    Children& c = children();
    std::lock_guard g(c.mu);
    if (auto it = c.ended.find(static_cast<pid_t>(pid)); it != c.ended.end()) return it->second;
    return std::nullopt;
}

// The value of `name` in the process's environment as it started; nullopt when it is not set or the
// environment cannot be read (another user's process, one that ended).
std::optional<std::string> environment_value(Pid pid, std::string_view name) {
    std::ifstream f(proc_path(pid, "environ"), std::ios::binary);
    if (!f) return std::nullopt;
    std::string entry;
    while (std::getline(f, entry, '\0')) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::vector<Pid> all_pids() {
    std::vector<Pid> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (auto v = parse_ll(e->d_name); v && *v > 0) out.push_back(static_cast<Pid>(*v));
    }
    ::closedir(d);
    return out;
}

}  // namespace

std::string file_name(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string resolve_program(const std::string& name) {
    auto executable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char* path_env = ::getenv("PATH");
    std::string_view rest = path_env ? path_env : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (executable(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

ProcessStart spawn(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& extra_env) {
    ProcessStart r;
    struct stat st {};
    if (!cwd.empty() && (::stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        r.error = WIN_ERROR_DIRECTORY;
        r.error_text = "The directory name is invalid.";
        return r;
    }
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        bool replaced = false;
        for (const auto& x : extra_env)
            if (kv.substr(0, kv.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1)) replaced = true;
        if (!replaced) env_text.emplace_back(kv);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        r.error = WIN_ERROR_FILE_NOT_FOUND;
        r.error_text = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    Children& c = children();
    std::lock_guard g(c.mu);  // the reaper must not meet the child before it is listed
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        int err = 0;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) err = errno;
        if (err == 0) {
            int null_fd = ::open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                ::dup2(null_fd, 0);
                ::dup2(null_fd, 1);
                ::dup2(null_fd, 2);
                if (null_fd > 2) ::close(null_fd);
            }
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != report[1]) ::close(fd);
            ::execve(path.c_str(), argv.data(), envp.data());
            err = errno;
        }
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        r.error = WIN_ERROR_FILE_NOT_FOUND;
        r.error_text = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    int child_err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_err, sizeof child_err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_err)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.error = child_err == ENOENT ? WIN_ERROR_FILE_NOT_FOUND : static_cast<std::uint32_t>(child_err);
        r.error_text = child_err == ENOENT ? "The system cannot find the file specified." : std::strerror(child_err);
        return r;
    }
    c.running.insert(pid);
    start_reaper_locked(c);
    r.started = true;
    r.pid = static_cast<Pid>(pid);
    return r;
}

std::optional<std::uint32_t> exit_code(Pid pid) {
    if (pid == 0) return std::nullopt;
    auto stat = read_stat(pid);
    if (stat && !is_ended(*stat)) return kStillActive;
    if (stat) {
        if (auto code = collect_now(pid)) return code;
        return kKilledExitCode;  // someone else's child that ended: its code is not ours to read
    }
    Children& c = children();
    std::lock_guard g(c.mu);
    if (auto it = c.ended.find(static_cast<pid_t>(pid)); it != c.ended.end()) return it->second;
    return std::nullopt;
}

ImagePath image_path(Pid pid) {
    if (pid == 0) return {};
    auto stat = read_stat(pid);
    if (!stat) return {};
    if (is_ended(*stat)) return {ImageRead::unreadable, ""};
    char buf[4096];
    ssize_t n = ::readlink(proc_path(pid, "exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {ImageRead::unreadable, ""};  // another user's process, or a kernel thread
    std::string path(buf, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return {ImageRead::ok, path};
}

std::string desktop_address(const std::pair<std::string, int>& endpoint) {
    return endpoint.first + ":" + std::to_string(endpoint.second);
}

std::vector<ProcessEntry> list(const std::string& desktop) {
    std::vector<ProcessEntry> out;
    for (Pid pid : all_pids()) {
        auto p = image_path(pid);
        if (p.status != ImageRead::ok) continue;
        if (!desktop.empty() && environment_value(pid, DESKTOP_VARIABLE) != desktop) continue;
        out.push_back({pid, file_name(p.path)});
    }
    return out;
}

std::optional<std::string> desktop_of(Pid pid) { return environment_value(pid, DESKTOP_VARIABLE); }

bool owned_by_me(Pid pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool kill(Pid pid, bool tree) {
    if (tree) {
        // Children before their parent, so none is orphaned to init on the way.
        std::map<Pid, std::vector<Pid>> kids;
        for (Pid p : all_pids())
            if (auto s = read_stat(p)) kids[static_cast<Pid>(s->ppid)].push_back(p);
        std::vector<Pid> order;
        std::vector<Pid> stack{pid};
        while (!stack.empty()) {
            Pid p = stack.back();
            stack.pop_back();
            order.push_back(p);
            for (Pid k : kids[p]) stack.push_back(k);
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (*it != pid && owned_by_me(*it)) ::kill(static_cast<pid_t>(*it), SIGKILL);
    }
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace corvel::platform::local
