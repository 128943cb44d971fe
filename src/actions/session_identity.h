#pragma once
// Who is logged in: the character's name and id, read through the agent.
//
// The agent link does not exist yet, so the reader reports (none, none), as it does whenever the
// agent is unavailable. It never fails with an error.
#include <optional>
#include <string>

namespace corvel::actions {

struct CharNameId {
    std::optional<std::string> name;
    std::optional<std::string> id;  // as text
};

CharNameId read_char_id_via_injector();

}  // namespace corvel::actions
