#pragma once
// Boss watch tests: the logger fixture (manual clock, root log, recording speech), the watch as at a
// run start, the speech handlers put back afterwards, and the flee cut counted instead of pressing keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/sync.h"
#include "base/threads.h"
#include "boss_tracker/boss_tracker.h"
#include "speech/dispatch.h"

namespace corvel::testing {

namespace bt = corvel::boss_tracker;

class BossTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        flee_threads_done();
        saved_handlers_ = speech::handlers();
        speech::clear_handlers();
        bt::reset();
        seams_.install(bt::flee_cut_hook(), [this] {
            cuts_.fetch_add(1);
            cut_done_.set();
        });
    }
    void TearDown() override {
        flee_threads_done();  // a late cut of this test must not count in the next one
        bt::reset();
        speech::replace_handlers(saved_handlers_);
        seams_.restore_all();
        LoggerTest::TearDown();
    }

    // Lines under the tag, without the "[tag]  " prefix.
    std::vector<std::string> lines(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string prefix = "[" + tag + "]  ";
        for (const auto& l : file_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> lines_with(const std::string& tag, const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& l : lines(tag))
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    // The flee cut runs on its own thread: wait for it to have run once, and for every flee-cut
    // thread to have ended, so the count is final.
    bool wait_cut() { return cut_done_.wait(5.0) && flee_threads_done(); }
    static bool flee_threads_done() {
        for (int i = 0; i < 500; ++i) {
            const auto names = threads::live_names();
            if (std::find(names.begin(), names.end(), "corvel-boss-flee-cut") == names.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Seams seams_;
    std::vector<speech::SpeechHandler> saved_handlers_;
    std::atomic<int> cuts_{0};
    Event cut_done_;
};

}  // namespace corvel::testing
