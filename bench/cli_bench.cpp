// The whole command-line run on a simulated feed of 10,000 items, from the program's start to its
// last file written: wall time, the program's peak memory, and the share of the time that goes to
// waiting for the feed service. That share is measured by replaying the run's feed requests (the
// count probe and every page) from this process without parsing anything; the replay's time over
// the run's time is the part of the run spent waiting on the network.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runs.h"
#include "qzone_sim.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFeedItems = 10'000;

struct ChildRun {
    double seconds = 0;
    long max_rss_kib = 0;
    int status = -1;
};

ChildRun run_program(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::string& service_root) {
    const bench::SpawnLists lists(program, arguments, service_root);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, lists.argv()[0], &actions, nullptr, lists.argv(), lists.envp()) == 0) {
        rusage usage{};
        wait4(pid, &run.status, 0, &usage);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.max_rss_kib = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Argument: the simulator's added latency per answer, in milliseconds.
void BM_CliWholeRun(benchmark::State& state) {
    const fs::path program = bench::cli_program();
    if (!fs::exists(program)) {
        state.SkipWithError("kelpmoor-cli is not built (cmake --build ... --target kelpmoor-cli)");
        return;
    }
    sim::SimOptions options;
    options.feed_items = kFeedItems;
    options.polls_before_outcome = 0;
    options.latency = std::chrono::milliseconds(state.range(0));
    sim::Simulator simulator(options);
    simulator.start();
    const fs::path out =
        fs::temp_directory_path() / ("kelpmoor-cli-bench-" + std::to_string(getpid()));

    double run_seconds = 0;
    double network_seconds = 0;
    long max_rss_kib = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        const ChildRun run =
            run_program(program, {"--quiet", "--poll-interval-ms", "1", "--out", out.string()},
                        simulator.root());
        if (run.status != 0) {
            state.SkipWithError("kelpmoor-cli did not finish with status 0");
            break;
        }
        state.SetIterationTime(run.seconds);
        state.PauseTiming();
        run_seconds += run.seconds;
        network_seconds += bench::feed_requests_seconds(simulator);
        max_rss_kib = std::max(max_rss_kib, run.max_rss_kib);
        state.ResumeTiming();
    }
    fs::remove_all(out);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["max_rss_MiB"] = static_cast<double>(max_rss_kib) / 1024.0;
    state.counters["network_s"] = network_seconds / iterations;
    state.counters["network_share"] = run_seconds > 0 ? network_seconds / run_seconds : 0;
    state.counters["items"] = static_cast<double>(kFeedItems);
}
BENCHMARK(BM_CliWholeRun)
    ->Arg(0)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace kelpmoor
