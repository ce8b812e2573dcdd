// What every fuzz target shares: one host for the whole run (the test module loaded, or started
// with a tavenor session), files written for the reader under test, and the log emptied after each
// input so that a long run does not grow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/testkit/testkit.h"

class edit_ctrl_e;

namespace fuzz {

// The host with the module registered (engine table bound, classes known), home mounted at "/"
// for writing. Made on the first call.
host::test_host& loaded_host();
// The host with the game started and "map tavenor nocar" open. Made on the first call.
host::test_host& tavenor_host();

// The controller of an editor session on tavenor, opened in the tavenor host once for the run.
edit_ctrl_e* tavenor_editor();

// Writes the bytes to a file of the host's home at the virtual path (through the engine's file
// system, so the reader sees exactly what a saved file holds).
void write_file(const char* vpath, const uint8_t* data, size_t size);

// Writes an input of two files: a u32 (little-endian) length of the first, its bytes (cut to what
// the input holds), then the bytes of the second.
void write_two_files(const uint8_t* data, size_t size, const char* first, const char* second);

// Copies a virtual file to a real path (creating its folder); aborts when either side fails.
void copy_out(const char* vpath, const std::string& real);

// Empties the log and drops unreferenced cache items, so the next input reads its files anew.
void end_input();

// Seeds that the module itself makes: with VK_FUZZ_SEEDS naming a folder, opens the tavenor
// session, lets `write` put the seed at the virtual path, copies it into that folder as `name`
// and ends the program. Without the variable, nothing.
void make_tavenor_seed(const char* vpath, const char* name, bool (*write)(const char* vpath));

}  // namespace fuzz
