/*
 * Converts between UTF-8 strings and filesystem paths through char8_t strings, and opens files by
 * UTF-8 name.
 */
#include "output/utf8_path.h"

#include <string_view>

namespace kelpmoor {

std::filesystem::path native_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* open_file(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    const std::string_view narrow(mode);
    // Widening char by char is enough here because C mode strings are plain ASCII; the name needs
    // native_path.
    const std::wstring wide_mode(narrow.begin(), narrow.end());
    return _wfopen(native_path(utf8).c_str(), wide_mode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

}  // namespace kelpmoor
