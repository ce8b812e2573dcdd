// The host's vector types: centimetres, y up, forward -z.
#pragma once

struct vec_t {
  float x, y, z;
};

struct vec4_t {
  float x, y, z, w;
};
