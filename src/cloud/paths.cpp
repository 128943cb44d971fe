#include "cloud/paths.h"

#include <array>
#include <vector>

namespace corvel::cloud {

namespace {

std::vector<std::string_view> parts_of(std::string_view name, bool backslash_too) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || (backslash_too && name[i] == '\\')) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

bool safe_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    for (auto part : parts_of(name, false))
        if (part == "..") return false;
    return true;
}

bool has_dotdot_part(std::string_view name) {
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

bool is_map_data(std::string_view name) {
    if (!safe_relative(name) || name.substr(0, 5) != "wall/") return false;
    const auto parts = parts_of(name, false);
    for (auto part : parts)
        if (part.empty() || part == ".") return false;
    const std::string_view file = parts.back();
    static constexpr std::array<std::string_view, 3> kTypes{".wall", ".collmap", ".json"};
    for (auto type : kTypes)
        if (file.size() > type.size() && ends_with(file, type)) return true;
    return false;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool link_leads_out(std::string_view member, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.front() == '\\' ||
        target.find(':') != std::string_view::npos)
        return true;
    auto folder = parts_of(member, true);
    folder.pop_back();  // the link itself
    long depth = 0;
    for (auto part : folder)
        if (!part.empty() && part != ".") ++depth;
    for (auto part : parts_of(target, true)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (--depth < 0) return true;
        } else {
            ++depth;
        }
    }
    return false;
}

}  // namespace corvel::cloud
