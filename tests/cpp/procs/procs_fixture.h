#pragma once
// The proc engine under test: the buff fixture (manual clock, fake T query, settings, root log), the
// speech handlers saved and put back, and the engine's opportunities reset.
#include "../buffs/buffs_fixture.h"
#include "procs/procs.h"
#include "speech/dispatch.h"

namespace corvel::testing {

class ProcsTest : public BuffsTest {
public:
    void SetUp() override {
        BuffsTest::SetUp();
        saved_handlers_ = speech::handlers();
        speech::clear_handlers();
        procs::reset();
    }
    void TearDown() override {
        procs::reset();
        speech::replace_handlers(saved_handlers_);
        BuffsTest::TearDown();
    }
    // The usual specials, armed (the handlers are installed once per process; arm puts back any the
    // speech stream no longer holds).
    void arm_specials() {
        set({{"pyroblast_key", "3"}, {"suppress_key", "q"}, {"vengeance_key", "e"}, {"relentless_key", "r"}});
        procs::arm();
    }
    std::vector<speech::SpeechHandler> saved_handlers_;
};

}  // namespace corvel::testing
