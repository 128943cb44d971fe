#include "actions/actions.h"

#include "actions/session_identity.h"
#include "report/report.h"

namespace corvel::actions {

Lock& team_lock() {
    static Lock& l = *new Lock;  // never destroyed: team flows may still run during exit
    return l;
}

void install_hooks() {
    report::char_identity_hook().set([] {
        CharNameId who = read_char_id_via_injector();
        return report::CharIdentity{std::move(who.name), std::move(who.id)};
    });
}

}  // namespace corvel::actions
