// The registry of module resets and the order they run in.
#include "base/state_resets.h"

#include <algorithm>
#include <mutex>

#include "base/quiet.h"

namespace corvel::state_resets {

namespace {

// The layer table's module names, lowest first: generated from docs/DESIGN.md when the build is
// configured (src/CMakeLists.txt).
constexpr std::string_view kLayers[] = {
#include "layer_order.inc"
};

struct Registry {
    std::mutex m;  // leaf: held only to copy or append the entries
    std::vector<Entry> entries;
};

Registry& registry() {
    // state kept: the registrations themselves
    static Registry& r = *new Registry;  // never destroyed: registered during static initialisation
    return r;
}

std::size_t rank(std::string_view module) {
    const auto* it = std::find(std::begin(kLayers), std::end(kLayers), module);
    return static_cast<std::size_t>(it - std::begin(kLayers));  // a module missing from the table: last
}

void run_each(const std::vector<Entry>& list, Reset Entry::*which) {
    for (const Entry& e : list) {
        const Reset r = e.*which;
        if (!r) continue;
        quietly("state", e.what, [r] { r(); });
    }
}

}  // namespace

bool add(const Entry& entry) {
    Registry& r = registry();
    std::lock_guard g(r.m);
    r.entries.push_back(entry);
    return true;
}

std::vector<Entry> entries() {
    std::vector<Entry> list;
    {
        Registry& r = registry();
        std::lock_guard g(r.m);
        list = r.entries;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return rank(a.module) < rank(b.module); });
    return list;
}

std::vector<std::string_view> layer_order() { return {std::begin(kLayers), std::end(kLayers)}; }

void run_all() { run_each(entries(), &Entry::run); }

void test_all() {
    const std::vector<Entry> list = entries();
    run_each(list, &Entry::run);
    run_each(list, &Entry::test);
}

}  // namespace corvel::state_resets
