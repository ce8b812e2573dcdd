// Start-up of the shared class library: hands the engine the parsers and loaders that live here
// (def pools, entity templates, the file cipher). The runner and the test kit call it once before
// the module is loaded; further calls do nothing.
#pragma once

namespace host {
void shared_init();
}
