// Paths kept as UTF-8 text: the text a path is shown and stored as, and the path that text names.
// On Windows a narrow path string is in the ANSI code page, so both directions go through char8_t.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelpmoor {

// A UTF-8 path as the file system takes it.
std::filesystem::path native_path(std::string_view utf8);

// The UTF-8 text of a path, as shown on the status line and kept in save_path.
std::string path_text(const std::filesystem::path& path);

// std::fopen for a UTF-8 name, with a C mode ("wbx" creates only a file that does not exist yet).
std::FILE* open_file(const std::string& utf8, const char* mode);

}  // namespace kelpmoor
