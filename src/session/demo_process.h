// The offline demo's services: the simulator program run as a child process on a free port, with
// every service address of this process pointed at it for as long as the object lives.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "session/child_process.h"

namespace kelpmoor {

class DemoServices {
  public:
    // Starts `program` with the demo's account (a QR code that confirms itself after a few
    // polls, `items` feed items) and points the service root at it. Throws std::runtime_error
    // with the reason when the program does not answer with its address.
    DemoServices(const std::filesystem::path& program, std::size_t items);
    // Ends the simulator and gives back the service root it replaced.
    ~DemoServices();
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    // "http://127.0.0.1:{port}"
    const std::string& root() const { return root_; }

  private:
    std::string previous_root_;
    ChildProcess child_;
    std::string root_;
};

// The simulator program where an installation puts it (relative to the running program's
// folder), or where the build tree puts it; nothing when neither place holds it.
std::optional<std::filesystem::path> find_simulator_program();

}  // namespace kelpmoor
