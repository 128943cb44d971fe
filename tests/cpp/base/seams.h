#pragma once
// Hook installations held by a fixture: each replacement lasts until restore_all() (or the end of the
// holder), and they are undone last first, so a hook replaced twice ends as it was.
//
//   seams_.install(agentlink::rpc_mapid_hook(), [this](double) { return game_id_; });
#include <memory>
#include <utility>
#include <vector>

#include "base/hook.h"

namespace corvel::testing {

class Seams {
public:
    Seams() = default;
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;
    ~Seams() { restore_all(); }

    template <class Signature, class F>
    void install(Hook<Signature>& hook, F&& f) {
        using Installation = typename Hook<Signature>::Installation;
        held_.push_back(std::make_shared<Installation>(hook.install(std::forward<F>(f))));
    }

    void restore_all() {
        while (!held_.empty()) held_.pop_back();
    }

private:
    std::vector<std::shared_ptr<void>> held_;
};

}  // namespace corvel::testing
