#pragma once
// Wires the modules together: every module's install_hooks(), lowest first, so each module above
// puts its answers into the hooks of the modules below it (docs/DESIGN.md, "Layers").
//
//   package::load();   // the binding, at import; a C++ test that needs the whole wiring
//
// Starts nothing and may run more than once (every install_hooks() is idempotent).
namespace corvel::package {

void load();

}  // namespace corvel::package
