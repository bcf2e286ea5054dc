/*
 * Keeps a mutex-guarded list of temporary paths, which owners add to and take from and which the
 * final cleanup walks. `create` runs with the non-recursive mutex held, so it must not call back
 * into these functions.
 */
#include "output/temporary_files.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "output/utf8_path.h"

namespace kelpmoor {
namespace {

std::mutex list_mutex;
std::vector<std::string> listed_paths;

}  // namespace

std::string create_listed_temporary_file(const std::function<std::string()>& create) {
    std::lock_guard lock(list_mutex);
    listed_paths.reserve(listed_paths.size() + 1);  // so that listing the new file cannot fail
    std::string path = create();
    listed_paths.push_back(path);
    return path;
}

void unlist_temporary_file(const std::string& path) {
    std::lock_guard lock(list_mutex);
    const auto found = std::find(listed_paths.begin(), listed_paths.end(), path);
    // An unlisted path is ignored.
    if (found != listed_paths.end()) listed_paths.erase(found);
}

void remove_listed_temporary_files() {
    list_mutex.lock();  // never given back: the process ends right after
    for (const std::string& path : listed_paths) {
        // The error_code overload does not throw, so one failed removal leaves the rest to
        // proceed.
        std::error_code ignored;
        std::filesystem::remove(native_path(path), ignored);
    }
}

}  // namespace kelpmoor
