#include "include_check.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace corvel::testing::layers {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t start = 0; start <= text.size();) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string_view::npos ? text.size() : nl;
        out.push_back(text.substr(start, end - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// The path inside the quotes of an include line; "" for any other line.
std::string included_path(std::string_view line) {
    std::string_view s = trim(line);
    if (s.empty() || s[0] != '#') return {};
    s = trim(s.substr(1));
    if (s.substr(0, 7) != "include") return {};
    s = trim(s.substr(7));
    if (s.empty() || s[0] != '"') return {};
    const auto close = s.find('"', 1);
    if (close == std::string_view::npos) return {};
    return std::string(s.substr(1, close - 1));
}

bool is_source(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

std::string first_folder(const fs::path& rel) { return rel.begin()->string(); }

// Strongly connected components with more than one node (Tarjan), each as a set.
std::vector<std::set<std::string>> cycles(const std::map<std::string, std::set<std::string>>& graph) {
    std::map<std::string, int> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::set<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        if (auto it = graph.find(v); it != graph.end()) {
            for (const auto& w : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (on_stack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] != index[v]) return;
        std::set<std::string> scc;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            scc.insert(w);
        } while (w != v);
        if (scc.size() > 1) out.push_back(std::move(scc));
    };
    for (const auto& [v, _] : graph)
        if (!index.count(v)) visit(v);
    return out;
}

// "a -> b -> ... -> a": the shortest way back from `to` to `from` inside one component.
std::string cycle_text(const std::map<std::string, std::set<std::string>>& graph, const std::set<std::string>& scc,
                       const std::string& from, const std::string& to) {
    std::map<std::string, std::string> came_from{{to, ""}};
    std::vector<std::string> frontier{to};
    for (size_t i = 0; i < frontier.size() && !came_from.count(from); ++i) {
        auto it = graph.find(frontier[i]);
        if (it == graph.end()) continue;
        for (const auto& w : it->second)
            if (scc.count(w) && !came_from.count(w)) {
                came_from[w] = frontier[i];
                frontier.push_back(w);
            }
    }
    std::vector<std::string> path;
    for (std::string v = from; !v.empty(); v = came_from[v]) path.push_back(v);
    std::reverse(path.begin(), path.end());  // to ... from
    std::string text = from;
    for (const auto& v : path) text += " -> " + v;
    return text;
}

void report_cycles(const std::map<std::string, std::set<std::string>>& graph,
                   const std::vector<std::pair<const Include*, std::pair<std::string, std::string>>>& edges,
                   const std::string& what, std::vector<std::string>& out) {
    for (const auto& scc : cycles(graph))
        for (const auto& [inc, edge] : edges)
            if (scc.count(edge.first) && scc.count(edge.second))
                out.push_back("src/" + inc->file + ":" + std::to_string(inc->line) + ": includes " + inc->target +
                              ", which joins the " + what + " cycle " +
                              cycle_text(graph, scc, edge.first, edge.second));
}

}  // namespace

std::vector<std::string> parse_layer_table(std::string_view markdown) {
    std::vector<std::string> modules;
    bool in_section = false, in_table = false, header_seen = false;
    for (std::string_view raw : lines_of(markdown)) {
        const std::string_view line = trim(raw);
        if (line.substr(0, 3) == "## ") {
            if (in_section) break;
            in_section = trim(line.substr(3)) == "Layers";
            continue;
        }
        if (!in_section) continue;
        if (line.empty() || line[0] != '|') {
            if (in_table) break;  // the first table only
            continue;
        }
        in_table = true;
        std::string_view cell = line.substr(1);
        cell = trim(cell.substr(0, cell.find('|')));
        if (!header_seen) {  // the header row
            header_seen = true;
            continue;
        }
        if (cell.find_first_not_of("-: ") == std::string_view::npos) continue;  // the separator row
        std::string name;
        for (char c : cell)
            if (c != '`') name.push_back(c);
        modules.push_back(name);
    }
    return modules;
}

std::vector<Include> scan_includes(const fs::path& src_dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(src_dir))
        if (e.is_regular_file() && is_source(e.path())) files.push_back(fs::relative(e.path(), src_dir));
    std::sort(files.begin(), files.end());
    std::vector<Include> out;
    for (const auto& rel : files) {
        if (std::distance(rel.begin(), rel.end()) < 2) continue;
        std::ifstream in(src_dir / rel, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        int n = 0;
        for (std::string_view line : lines_of(text)) {
            ++n;
            const std::string target = included_path(line);
            const auto slash = target.find('/');
            if (slash == std::string::npos || slash == 0) continue;
            out.push_back({rel.generic_string(), n, first_folder(rel), target, target.substr(0, slash)});
        }
    }
    return out;
}

std::vector<std::string> tree_modules(const fs::path& src_dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(src_dir)) {
        if (!e.is_regular_file() || !is_source(e.path())) continue;
        const fs::path rel = fs::relative(e.path(), src_dir);
        if (std::distance(rel.begin(), rel.end()) >= 2) names.insert(first_folder(rel));
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> check(const std::vector<std::string>& table, const std::vector<std::string>& modules,
                               const std::vector<Include>& includes, const std::vector<Allowed>& allowed) {
    std::vector<std::string> out;
    std::map<std::string, size_t> rank;
    for (size_t i = 0; i < table.size(); ++i)
        if (!rank.emplace(table[i], i).second) out.push_back("layer table: " + table[i] + " is listed twice");
    for (const auto& m : modules)
        if (!rank.count(m)) out.push_back("src/" + m + "/: module " + m + " is not in the layer table");
    const auto tolerated = [&](const Include& inc) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const Allowed& a) { return a.from == inc.from && a.to == inc.to; });
    };

    std::map<std::string, std::set<std::string>> module_graph, header_graph;
    std::vector<std::pair<const Include*, std::pair<std::string, std::string>>> module_edges, header_edges;
    std::set<std::string> files;
    for (const auto& inc : includes) files.insert(inc.file);
    for (const auto& inc : includes) {
        const std::string where = "src/" + inc.file + ":" + std::to_string(inc.line) + ": ";
        if (!rank.count(inc.to)) {
            out.push_back(where + "includes " + inc.target + ", and module " + inc.to + " is not in the layer table");
        } else if (rank.count(inc.from) && rank[inc.to] > rank[inc.from] && !tolerated(inc)) {
            out.push_back(where + inc.from + " includes " + inc.target + ", but " + inc.to + " is above " +
                          inc.from + " in the layer table");
        }
        if (inc.from != inc.to && !tolerated(inc)) {
            module_graph[inc.from].insert(inc.to);
            module_edges.push_back({&inc, {inc.from, inc.to}});
        }
        if (files.count(inc.target)) {
            header_graph[inc.file].insert(inc.target);
            header_edges.push_back({&inc, {inc.file, inc.target}});
        }
    }
    report_cycles(module_graph, module_edges, "module", out);
    report_cycles(header_graph, header_edges, "include", out);
    return out;
}

}  // namespace corvel::testing::layers
