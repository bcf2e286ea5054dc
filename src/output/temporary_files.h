// Temporary files of this process, listed so that an end at once (a second Ctrl-C) can still
// remove them before it exits.
#pragma once

#include <functional>
#include <string>

namespace kelpmoor {

// Runs `create`, which makes a temporary file and returns its UTF-8 path, and lists that path,
// both under the list's lock: an end at once either sees the file or keeps it from being made.
std::string create_listed_temporary_file(const std::function<std::string()>& create);

// Takes a path off the list once its file has been removed or renamed.
void unlist_temporary_file(const std::string& path);

// For a process about to end at once: removes every listed file and keeps the list locked, so
// that no other thread can make a new one in the moment left.
void remove_listed_temporary_files();

}  // namespace kelpmoor
