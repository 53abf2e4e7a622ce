// Start-up: registers the facilities and handlers, builds the application and runs it.
#pragma once

#include "settings.h"
#include "shell.h"

namespace zentrova {

// The setup hook: probe, splash window, hidden main window, timers.
shell::SetupHook setup_hook(const Settings& s);

// The program's entry. Returns only when the application cannot be built.
int run(int argc, char** argv);

}  // namespace zentrova
