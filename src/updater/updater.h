#pragma once
// Updates: a newer build offered by the check-in, downloaded, verified and staged for the launcher.
//
// Not built yet: updater/standin.cpp never stages anything.
#include "cloud/cloud.h"

namespace corvel::updater {

// Given the check-in answer, stages a newer verified build in the "updates" folder; true when one is
// waiting. Never raises, never touches the running install.
bool check_and_stage(const cloud::HelloAnswer& hello);

}  // namespace corvel::updater
