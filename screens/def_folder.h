// Folder listings and definition files as the menus read them.
#pragma once
#include <functional>

class def_obj_t;

// Calls fn with every name of the folder's listing, read with vfs_read in blocks of at most
// block_size bytes (1 to 2047) of zero-terminated names. False when the folder cannot be opened.
bool scan_folder(const char* folder, int block_size, const std::function<void(const char*)>& fn);

// Whether the path names a regular file.
bool is_regular_file(const char* path);

// Loads the definition file (mm_precache) and calls fn with its first object of that name; false
// (fn not called) when the file cannot be loaded or has no such object.
bool with_def_object(const char* path, const char* object,
                     const std::function<void(const def_obj_t&)>& fn);
