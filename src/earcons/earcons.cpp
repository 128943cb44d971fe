#include "earcons/earcons.h"

#include <string>

#include "base/files.h"
#include "base/hook.h"
#include "config/config.h"
#include "platform/platform.h"
#include "root/root.h"

namespace corvel::earcons {

CORVEL_HOOK(alarm_beep_hook, void(), [] {})

std::filesystem::path sound_dir() { return root::bot_root() / "sounds"; }

void play(std::string_view name) noexcept {
    try {
        if (!config::get_bool("sounds_enabled", true)) return;
        const auto wav = sound_dir() / (std::string(name) + ".wav");
        if (!files::exists_noexcept(wav)) return;
        platform::get().play_sound(wav, SND_FILENAME | SND_ASYNC);
    } catch (...) {
        // noexcept, and never logs (it plays under run control's pause-announcement lock): a cue is
        // never worth an error, and a missing sound service simply plays nothing.
    }
}

}  // namespace corvel::earcons
