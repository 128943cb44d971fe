#pragma once
// The full-bag policy against a scripted game: the manual clock of the menu fixture, the quit's
// three calls up (the game's close, the run's result, the run's stop) recorded, the bag-load state
// back at a fresh process, and the speech registry put back afterwards.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../restock/restock_fixture.h"
#include "actions/shop_quantity.h"
#include "base/sync.h"
#include "combat/hooks.h"
#include "items/bag_load.h"
#include "items/items.h"
#include "items/overweight.h"
#include "patrol/neighbours.h"
#include "shared_state/abort_pump.h"
#include "speech/dispatch.h"

namespace corvel::testing {

class BagLoadTest : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        saved_handlers_ = speech::handlers();
        regen_ = health::regen_enabled();
        pet_regen_ = health::pet_regen_enabled();
        pet_food_ = health::pet_food_enabled();
        items::detail::reset_bag_load_for_tests();
        actions::arm_shop_quantity(0.0);  // an earlier test's shop window is closed by now
        seams_.install(items::quit_game_hook(), [this](double timeout) {
            quit_timeout_ = timeout;
            ++quits_;
            release_quit_.wait(10.0);  // a test holding the quit keeps it running here
            return true;
        });
        seams_.install(patrol::neighbours::set_result_hook(), [this](std::string_view reason) {
            std::lock_guard g(mu_);
            results_.emplace_back(reason);
        });
        seams_.install(shared_state::stop_run_hook(), [this] {
            ++stops_;
            stopped_.set();
        });
        release_quit_.set();
    }
    void TearDown() override {
        release_quit_.set();
        wait_quit_done();
        items::disable_clearbag();
        speech::replace_handlers(saved_handlers_);
        // The quit switches these off for good: later tests of the process start as this one did.
        regen_ ? health::enable_regen() : health::disable_regen();
        pet_regen_ ? health::enable_pet_regen() : health::disable_pet_regen();
        pet_food_ ? health::enable_pet_food() : health::disable_pet_food();
        items::detail::reset_bag_load_for_tests();
        RestockTest::TearDown();
    }

    // The quit thread has ended (bounded: a broken quit fails the test instead of hanging it).
    void wait_quit_done() {
        for (int i = 0; i < 10000 && items::bag_quit_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(items::bag_quit_running()) << "the quit thread never ended";
    }
    // A quit was started and has run to its end.
    bool quit_ran() {
        if (!stopped_.wait(10.0)) return false;
        wait_quit_done();
        return true;
    }
    std::vector<std::string> results() {
        std::lock_guard g(mu_);
        return results_;
    }
    int spoken_count(const std::string& text) const {
        int n = 0;
        for (const auto& s : spoken()) n += s == text;
        return n;
    }
    void ways(bool sell, bool deposit_errand, const char* storage = "", const char* discard = "") {
        config::set("sell_shards_enabled", std::string(sell ? "true" : "false"));
        config::set("sell_shards", std::string("Level 1 Ruby Shard"));
        config::set("bag_deposit_errand", std::string(deposit_errand ? "true" : "false"));
        config::set("bag_storage_items", std::string(storage));
        config::set("bag_discard_items", std::string(discard));
    }

    std::vector<speech::SpeechHandler> saved_handlers_;
    bool regen_ = false, pet_regen_ = false, pet_food_ = false;
    std::mutex mu_;
    std::vector<std::string> results_;
    std::atomic<int> quits_{0}, stops_{0};
    std::atomic<double> quit_timeout_{0.0};
    Event stopped_, release_quit_;
};

}  // namespace corvel::testing
