// Fuzzes the layer-file reader and the lookups over what it read.
#include <vector>

#include "behaviour/qsb_layer.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_init();
  qsb_layer_t layer;
  qsb_set_current_layer(&layer);
  qsb_layer_parse(data, size);
  qsb_set_current_layer(nullptr);
  std::vector<uint8_t> counts(layer.feature_count() + 1);
  layer.get_state_counts(counts.data());
  char name[8];
  for (int i = -1; i <= layer.feature_count(); ++i) layer.get_feature_name(i, name, sizeof name);
  qsb_fuzz_end_run();
  return 0;
}
