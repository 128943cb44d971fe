#include "agentlink/agentlink.h"
#include "speech/speech.h"

namespace corvel::speech {

void install_hooks() {
    agentlink::speech_line_hook().set([](const std::string& line) { dispatch(line); });
}

}  // namespace corvel::speech
