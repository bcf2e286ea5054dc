// The account's result directory, where exports and saved pictures go, and the platform facts
// that choose it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "model/content_store.h"

namespace kelpmoor {

// Whether the process may create files in `directory`.
bool may_write_in(const std::filesystem::path& directory);

// Creates the directory `path`, whose parent exists, readable by its owner only, as the feed is
// private; false when it exists already (it is then left as it is). Throws std::system_error.
bool create_private_directory(const std::filesystem::path& path);

// Makes sure that the result directory `save_path` still exists, creating it again (with its
// parents, readable by its owner only) when it was removed during the run, and logging that at
// WARNING; false after logging at ERROR why it cannot be.
bool restore_result_dir(const std::string& save_path);

struct DirEnvironment {
    std::string os_name;         // as the system names itself: "Darwin", "Windows", "Linux", ...
    std::filesystem::path home;  // empty when the system cannot name it
    std::filesystem::path working_dir;
    std::function<bool(const std::filesystem::path&)> may_write = may_write_in;
    std::filesystem::path chosen_base;  // the user's choice; empty for the platform's place
};

// The facts of this process, read at the moment of the call.
DirEnvironment current_dir_environment();

// Makes `base` the result base of this process (the window's choice of folder); an empty path
// goes back to the platform's place. Thread-safe.
void choose_result_base(std::filesystem::path base);

// The chosen base when there is one; else Documents/VuzadErivid in the home directory on macOS,
// "results" in the working directory on Windows, the working directory itself elsewhere. Throws
// on macOS without a home directory.
std::filesystem::path result_base_dir(const DirEnvironment& env);

// Makes sure that the login user's result directory exists and records it as save_path, as UTF-8
// text. Failures are logged; save_path then keeps its value.
void create_user_dir(ContentStore& store, const DirEnvironment& env);
void create_user_dir(ContentStore& store);

}  // namespace kelpmoor
