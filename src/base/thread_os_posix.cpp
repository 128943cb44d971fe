// Threads as POSIX and Linux see them: pthread identities, names of at most 15 bytes, the kernel's
// thread ids (the main thread's equals the process id).
#include "base/thread_os.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvel::threads::os {

namespace {

// The system keeps 15 bytes; cut at a character boundary.
std::string kept_name(const std::string& name) {
    if (name.size() <= 15) return name;
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

void name_current(const std::string& name) { pthread_setname_np(pthread_self(), kept_name(name).c_str()); }

std::string current_os_name() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) return buf;
    return "";
}

std::uint64_t current_ident() { return static_cast<std::uint64_t>(pthread_self()); }

std::uint64_t ident_of(std::thread& t) { return static_cast<std::uint64_t>(t.native_handle()); }

long current_native_id() { return static_cast<long>(::syscall(SYS_gettid)); }

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

}  // namespace corvel::threads::os
