#include "session/demo_process.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "service/service_addresses.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// The simulator binds its port before it prints the address, so this only bounds a program
// that hangs.
constexpr std::chrono::seconds kAddressWait{10};

#ifdef _WIN32
constexpr const char* kSimulatorName = "qzone-sim.exe";

fs::path running_program() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool is_program(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}
#else
constexpr const char* kSimulatorName = "qzone-sim";

fs::path running_program() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

bool is_program(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}
#endif

std::vector<std::string> demo_arguments(std::size_t items) {
    return {"--demo", "--items", std::to_string(items), "--port", "0", "--child"};
}

}  // namespace

DemoServices::DemoServices(const fs::path& program, std::size_t items)
    : previous_root_(service_root()), child_(program, demo_arguments(items)) {
    const std::optional<std::string> line = child_.read_line(kAddressWait);
    if (!line) {
        throw std::runtime_error("the simulator " + program.string() +
                                 " ended or hung before it gave its address");
    }
    if (!line->starts_with("http://")) {
        throw std::runtime_error("the simulator " + program.string() + " did not start: " + *line);
    }
    root_ = *line;
    set_service_root(root_);
}

DemoServices::~DemoServices() {
    set_service_root(previous_root_);
}

std::optional<fs::path> find_simulator_program() {
    const fs::path program = running_program();
    if (program.empty()) return std::nullopt;
    const fs::path folder = program.parent_path();
    // Installed, the simulator lies at the installation's helper path from the programs' folder
    // (the build sets it: beside them on Windows, libexec/kelpmoor on Linux); built, the front
    // ends are two levels below the build tree's root and the simulator lives in tools/qzone-sim.
    for (const fs::path& candidate :
         {folder / KELPMOOR_HELPER_DIR / kSimulatorName,
          folder / ".." / ".." / "tools" / "qzone-sim" / kSimulatorName}) {
        if (is_program(candidate)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

}  // namespace kelpmoor
