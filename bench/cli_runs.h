// What the command-line benchmarks share: where the program is, the lists a run of it is spawned
// with, and the time its feed requests take when replayed without parsing anything.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/harvest_driver.h"
#include "model/content_store.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/feed_requests.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "service/session_store.h"
#include "store_login.h"

extern char** environ;

namespace kelpmoor::bench {

// The command line beside this benchmark's build, or KELPMOOR_CLI.
inline std::filesystem::path cli_program() {
    if (const char* path = std::getenv("KELPMOOR_CLI")) return path;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "src/cli/kelpmoor-cli";
}

// The argument and environment lists of a run for posix_spawn: this process's environment with
// the services at `service_root`.
class SpawnLists {
  public:
    SpawnLists(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::string& service_root) {
        for (char** entry = environ; *entry; ++entry) {
            if (!std::string_view(*entry).starts_with("KELPMOOR_SERVICE_ROOT="))
                env_text_.emplace_back(*entry);
        }
        env_text_.push_back("KELPMOOR_SERVICE_ROOT=" + service_root);
        argv_text_.push_back(program.string());
        argv_text_.insert(argv_text_.end(), arguments.begin(), arguments.end());
        for (auto& text : env_text_) envp_.push_back(text.data());
        envp_.push_back(nullptr);
        for (auto& text : argv_text_) argv_.push_back(text.data());
        argv_.push_back(nullptr);
    }
    SpawnLists(const SpawnLists&) = delete;
    SpawnLists& operator=(const SpawnLists&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

  private:
    std::vector<std::string> argv_text_, env_text_;
    std::vector<char*> argv_, envp_;
};

// The feed requests of a harvest alone: the count probe and every page, nothing parsed; -1 when
// the login to the simulator failed.
inline double feed_requests_seconds(sim::Simulator& simulator) {
    set_log_sink([](const LogRecord&) {});
    set_service_root(simulator.root());
    SessionStore session;
    ContentStore store;
    if (!QR(session) || !fixtures::StoreLogin(session, store).poll().logged_in) return -1;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t count = get_message_count(session);
    for (std::int64_t page = 0; page <= last_page_index(count); ++page) {
        benchmark::DoNotOptimize(get_message(session, page * 100, 100));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kelpmoor::bench
