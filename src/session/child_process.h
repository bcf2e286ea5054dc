// A helper program run as a child of this process that never outlives it: it ends with this
// object, and with the process when that ends abruptly (a crash, a kill).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelpmoor {

// The child reads its standard input from a pipe that only this process writes to, so the
// input closes when this process goes, however it goes; a child that stops at the end of its
// input cannot be left behind. On Linux the child is also sent SIGTERM when the thread that
// started it ends, so construct it on a thread that outlives it (the main thread). On Windows
// it runs in a job that the system ends together with this process.
class ChildProcess {
  public:
    // Starts `program` with `arguments` in a process group of its own, so that a Ctrl-C in the
    // terminal reaches this process only. Throws std::runtime_error when it cannot start.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // Closes the child's input, asks it to stop, waits a moment and then kills it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child writes on its standard output or error, without the line break;
    // nothing when its output ends or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  private:
    enum class Read { some, timed_out, ended };
    // Appends what the child has written to pending_, waiting until `deadline` at most.
    Read read_more(std::chrono::steady_clock::time_point deadline);
    // While the child stops: its output read and dropped, so that a child reporting as it stops
    // never waits on a full pipe; a short pause once the output has ended.
    void drain_or_pause(bool& output_open);

    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string pending_;  // output read past the last line returned
};

}  // namespace kelpmoor
