// Start-up and shutdown of the host around the module. shared_init hands the engine the parsers
// and loaders that live in the shared class library (def pools, entity templates); the runner and
// the test kit call it once before the module is loaded; further calls do nothing.
// shutdown_module is the host's end of a run: system messages 1, 2 and 3 to every process, the
// module's DLL_shutdown, then every process, window and cached item goes. It answers the lock
// count the module's guard process had when the module was told to shut down (0 when every
// object of the module was destroyed), or -1 when there was no guard process.
#pragma once

namespace host {
void shared_init();
int shutdown_module(void (*dll_shutdown)());
}  // namespace host
