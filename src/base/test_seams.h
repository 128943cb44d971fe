#pragma once
// A module's test seams: a struct of optional replacement functions that unit tests install. The
// production path pays one atomic load when nothing is installed.
//
//   TestSeams<testing::Overrides> seams;
//   if (auto f = seams.get(&testing::Overrides::playerhp)) return f();
//   seams.install(std::move(o), o.playerhp || o.gate);
#include <atomic>
#include <mutex>

namespace corvel {

template <class Overrides>
class TestSeams {
public:
    template <class F>
    F get(F Overrides::*member) {
        if (!active_.load(std::memory_order_acquire)) return {};
        std::lock_guard g(mu_);
        return overrides_.*member;
    }

    // `any` tells whether o replaces anything at all.
    void install(Overrides o, bool any) {
        std::lock_guard g(mu_);
        overrides_ = std::move(o);
        active_.store(any, std::memory_order_release);
    }

private:
    std::atomic<bool> active_{false};
    std::mutex mu_;
    Overrides overrides_;
};

}  // namespace corvel
