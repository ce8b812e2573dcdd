// Quoted texts in the shim's own text files (resource files, dialog answers): between double
// quotes, with \" \\ and \n escapes (any other escaped character stands for itself).
#pragma once
#include <string>

namespace win32 {

// Writes the text quoted and escaped.
void put_quoted(std::string& out, const std::string& text);
// Reads a quoted text beginning at `at` (which must be at the opening quote); `at` moves past the
// closing quote. False when there is no quote there or the text does not end.
bool read_quoted(const std::string& line, size_t& at, std::string& out);

}  // namespace win32
