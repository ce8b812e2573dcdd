// The replication messages a client process reads from its server: the input is split into frames
// at each 0xff 0xfe pair (or is one frame), injected into the client's socket from the server's
// address and read as the frame loop reads them.
#include <vector>

#include "host/engine/net_host.h"
#include "frame/client_proc.h"
#include "fuzz/support.h"

namespace {
constexpr net_addr_t server = {0x0a000001, 5000, 0};
constexpr net_addr_t client_address = {0x0a000009, 6000, 0};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  auto* process = new client_proc_t;
  process->set_name("client");
  const int sock = host::net_open(client_address);
  process->set_socket(sock, server);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    const bool cut = i + 1 < size && data[i] == 0xff && data[i + 1] == 0xfe;
    if (!cut && i != size) continue;
    if (i > start) host::net_inject(sock, data + start, i - start, 3, server);
    start = i + 2;
    ++i;
  }
  process->receive_messages();
  delete process;
  host::net_reset();
  fuzz::end_input();
  return 0;
}
