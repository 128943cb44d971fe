#include "package/script_runner.h"

#include "actions/menus.h"
#include "root/root.h"

namespace corvel::package {

std::filesystem::path script_file(std::string_view script_path) {
    const std::filesystem::path p{std::string(script_path)};
    if (p.is_absolute()) return p;
    return root::bot_root() / "scripts" / p;
}

std::string entry(std::string_view prompt) { return actions::entry_field(prompt); }

}  // namespace corvel::package
