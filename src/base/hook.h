#pragma once
// A replaceable function owned by the module that calls it.
//
// Two uses, one type:
//   - a call up the layer table: the lower module owns the hook and its fallback (what it does while
//     nobody above has said otherwise); the higher module installs its answer when it loads;
//   - a test seam at a provider: the provider routes its own entry point through a hook whose fallback
//     is the real body, and a unit test installs a replacement for the length of one scope.
//
//   // speech/waiters.h (lower): what query presses to ask the game
//   Hook<void(std::string_view)>& press_key_hook();
//   // speech/waiters.cpp: the fallback; the instance is never destroyed (daemon threads may call it at exit)
//   CORVEL_HOOK(press_key_hook, void(std::string_view), [](std::string_view) {})
//   press_key_hook()("f5");                           // one atomic load when nothing is installed
//
//   // keyboard (higher), when it loads: for the rest of the process
//   speech::press_key_hook().set([](std::string_view k) { keyboard::keypress(k); });
//
//   // a test: until the end of the scope, then the previous answer is back
//   auto seam = speech::press_key_hook().install([&](std::string_view k) { pressed.emplace_back(k); });
//
// Calls may run on any thread while another installs; a caller that already loaded an answer keeps it
// alive until its call returns. Declare hooks as above (a function returning a never-destroyed
// instance), not as namespace-scope objects, which static destruction would tear down under a caller.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace corvel {

template <class Signature>
class Hook;

template <class R, class... Args>
class Hook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    explicit Hook(Function fallback) : fallback_(std::move(fallback)) {}
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    R operator()(Args... args) const {
        if (!installed_.load(std::memory_order_acquire)) return fallback_(std::forward<Args>(args)...);
        std::shared_ptr<const Function> f = current();
        if (!f) return fallback_(std::forward<Args>(args)...);
        return (*f)(std::forward<Args>(args)...);
    }

    // The fallback itself, whatever is installed (for an installed answer that adds to it).
    R fallback(Args... args) const { return fallback_(std::forward<Args>(args)...); }

    bool is_installed() const { return installed_.load(std::memory_order_acquire); }

    // Restores what was installed before it, when it goes out of scope.
    class [[nodiscard]] Installation {
    public:
        Installation(Installation&& o) noexcept : hook_(std::exchange(o.hook_, nullptr)), previous_(std::move(o.previous_)) {}
        Installation& operator=(Installation&&) = delete;
        ~Installation() {
            if (hook_) hook_->store(std::move(previous_));
        }

    private:
        friend class Hook;
        Installation(Hook* hook, std::shared_ptr<const Function> previous) : hook_(hook), previous_(std::move(previous)) {}
        Hook* hook_;
        std::shared_ptr<const Function> previous_;
    };

    // Installs `f` until the returned object goes out of scope. An empty `f` means the fallback.
    Installation install(Function f) {
        std::shared_ptr<const Function> previous = current();
        store(f ? std::make_shared<const Function>(std::move(f)) : nullptr);
        return Installation(this, std::move(previous));
    }

    // Installs `f` for good (an empty `f` puts the fallback back): what a module does when it loads.
    void set(Function f) { store(f ? std::make_shared<const Function>(std::move(f)) : nullptr); }

private:
    std::shared_ptr<const Function> current() const {
        std::lock_guard g(mu_);
        return current_;
    }
    void store(std::shared_ptr<const Function> f) {
        std::lock_guard g(mu_);
        installed_.store(f != nullptr, std::memory_order_release);
        current_ = std::move(f);
    }

    Function fallback_;
    std::atomic<bool> installed_{false};
    mutable std::mutex mu_;  // leaf: held only to copy or swap the pointer
    std::shared_ptr<const Function> current_;
};

}  // namespace corvel

// Defines `Hook<Signature>& name()` with the given fallback, never destroyed. Use it in a .cpp file,
// inside the owning module's namespace.
#define CORVEL_HOOK(name, Signature, ...)                                   \
    ::corvel::Hook<Signature>& name() {                                     \
        static auto& corvel_hook_ = *new ::corvel::Hook<Signature>(__VA_ARGS__); \
        return corvel_hook_;                                                \
    }
