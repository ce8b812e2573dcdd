// The model block (the object of an ".info.xml" item) and the two cache-item kinds of the
// behaviour layers: ".layer.xml" items hold a layer object, ".info.xml" items the model block
// built from a model's info file and everything it names.
//
// Model block (native 64-bit build, engine/qsb_records.h): the 40-byte header (its size word holds
// the block's bytes), the layer-instance pointers, the instance blocks back to back, the looks
// table (16 bytes a look), per look its shader-name pointers and names, then the sound-name
// pointers and names; each name NUL-terminated and padded to its length + 4 rounded down to 4,
// each part holding pointers on an 8-byte boundary. One allocation of exactly the computed size.
#pragma once
#include <cstddef>

#include "engine/qsb_records.h"

class qsb_info_t;
struct c_item_t;

// Bytes of the block the info object writes (its instances loaded), and the write into memory of
// that many bytes at an 8-byte boundary; the model-info handle passes into the block. The write
// answers the bytes written.
size_t qsb_model_block_size(qsb_info_t& info);
size_t qsb_model_block_write(qsb_info_t& info, void* memory);
// Moves the pointers of a model block by `distance` bytes, after it was copied.
void qsb_model_block_relocate(qsb_model_block_t* block, ptrdiff_t distance);

// Operations of the two kinds (entries 0, 2 and 3 of their ops records).
void* qsb_layer_item_load(c_item_t* item);
void qsb_layer_item_unload(c_item_t* item);
void* qsb_info_item_load(c_item_t* item);
void qsb_info_item_unload(c_item_t* item);
void qsb_info_item_move(c_item_t* item, void* new_address);
