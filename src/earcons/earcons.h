#pragma once
// Short sound cues for state changes: instant feedback that does not queue behind the screen reader.
//
//   earcons::play("pause");   // sounds/pause.wav of the root folder, without waiting
//
// Never blocks and never throws: with cues switched off ("sounds_enabled") or a missing file a call
// does nothing.
#include <filesystem>
#include <string_view>

#include "base/hook.h"

namespace corvel::earcons {

// PlaySound flags: the name is a file, and the call returns at once.
inline constexpr unsigned SND_ASYNC = 0x0001;
inline constexpr unsigned SND_FILENAME = 0x00020000;

// The cue folder: "sounds" in the root folder.
std::filesystem::path sound_dir();

void play(std::string_view name) noexcept;

// The alarm's tones, started in the background: what the freeze watches, the patrol watchdog, the
// speech ladder and the recovery sound when the user must come. Run control sets it; fallback: no tone.
Hook<void()>& alarm_beep_hook();

}  // namespace corvel::earcons
