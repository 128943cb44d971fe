// The practice world's stand-in for a Windows program: built as orrin.exe (the game client) and as
// nvda.exe (the screen reader). It tells the world's desktop who it is (its role from its own file
// name, its pid, its working folder and its arguments) over the desktop channel whose address it
// finds in CORVEL_PRACTICE_DESKTOP ("host:port"), then lives until the world closes that connection
// or the program is killed. Without an address it just waits to be killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string enc(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : text) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b == '.' ||
            b == '-' || b == '~') {
            out += static_cast<char>(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::string role_of(const char* argv0) {
    std::string name = argv0;
    auto slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

[[noreturn]] void wait_forever() {
    while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    const char* address = ::getenv("CORVEL_PRACTICE_DESKTOP");
    if (!address) wait_forever();
    std::string where = address;
    auto colon = where.rfind(':');
    if (colon == std::string::npos) wait_forever();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::atoi(where.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, where.substr(0, colon).c_str(), &sa.sin_addr) != 1) wait_forever();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 2;  // no world: no program

    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    std::string line = "HELLO desktop\n1 standin " + enc(role_of(argv[0])) + " " + std::to_string(::getpid()) + " " +
                       enc(cwd);
    for (int i = 1; i < argc; ++i) line += " " + enc(argv[i]);
    line += "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return 2;
    char buf[512];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    return 0;  // the world let this program go (or went away itself)
}
