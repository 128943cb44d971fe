// The binary that holds an address, as the dynamic loader knows it.
#include "root/root.h"

#include <dlfcn.h>

#include <system_error>

namespace corvel::root {

std::optional<fs::path> binary_folder_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return std::nullopt;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(info.dli_fname), ec);
    if (ec) file = fs::absolute(fs::path(info.dli_fname), ec);
    if (ec) return std::nullopt;
    return file.parent_path();
}

}  // namespace corvel::root
