// The local copies of an account's pictures, read at once from its archive, for a window that
// shows a picture from disk when it has one instead of asking the network.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "archive/archive.h"

namespace kelpmoor {

class KeptPictures {
  public:
    KeptPictures() = default;
    // What `archive` records as kept in the pictures folder of `save_path` at this moment.
    KeptPictures(Archive& archive, const std::string& save_path);

    // The full path of the local copy of `address` when there is one and its file is there.
    std::optional<std::string> path_of(const std::string& address) const;
    std::size_t size() const { return files_.size(); }

  private:
    std::string folder_;
    std::unordered_map<std::string, std::string> files_;  // address → file name
};

}  // namespace kelpmoor
