// The extension module `corvel`: every submodule registers itself (CORVEL_BINDING) and joins here.
#include "binding.h"
#include "keyboard/keyboard.h"
#include "navigation/hooks.h"
#include "navigation/navigation.h"
#include "speech/speech.h"
#include "wall_recorder/wall_recorder.h"
#include "window/window.h"

namespace {

// The modules' wiring, in layer order, before any submodule binds.
void install_hooks() {
    corvel::speech::install_hooks();
    corvel::keyboard::install_hooks();
    corvel::navigation::install_hooks();
    corvel::wall_recorder::install_hooks();
    // Until the process watcher exists: the game lives while its window is there.
    corvel::navigation::game_process_alive_hook().set([] { return corvel::window::is_game_running(); });
}

}  // namespace

PYBIND11_MODULE(corvel, m) {
    m.doc() = "corvel: the unattended farming engine for Vellmark.";
    install_hooks();
    corvel::binding::init_package(m);
}
