// Test programs of the module folders: bind the module's engine table against the engine stand-in
// before any test runs, so module code logs and allocates as it does inside a session.
#include <gtest/gtest.h>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/win32/win32.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  return RUN_ALL_TESTS();
}
