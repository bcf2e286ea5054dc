// The command line end to end at scale: a simulated feed of 100,000 and of 1,000,000 items
// harvested and written in all four formats, with the run's wall time split into its steps, into
// waiting on the network and own work, and the program's memory: peak, and resident bytes per
// stored message.
//
// The steps are told apart by the time each line of the program's standard error arrives: login
// and the count probe end with the first progress line; the feed pages end with the last one; the
// harvest's closing report (the count of unreadable times, "获取成功！") follows, then cleaning,
// which prints nothing, and the exports, which end with the last "导出成功" line; the rest is the
// quote, the summary and the exit. The network wait is measured by replaying the run's feed
// requests from this process without parsing anything (the count probe and every page).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli_runs.h"
#include "qzone_sim.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// VmRSS of a process, in bytes; 0 when it cannot be read.
double resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

// What one run of the program showed, by the arrival of its lines on standard error.
struct Run {
    int status = -1;
    long max_rss_kib = 0;
    Clock::time_point start, first_page, last_page, report_end, last_export, end;
    double rss_before_pages = 0;  // at the first progress line
    double rss_after_pages = 0;   // at the closing report: every message stored
};

Run run_cli(const fs::path& program, const fs::path& out, const std::string& service_root) {
    const bench::SpawnLists lists(program, {"--poll-interval-ms", "1", "--out", out.string()},
                                  service_root);
    Run run;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    run.start = Clock::now();
    pid_t pid = 0;
    const bool spawned =
        posix_spawn(&pid, lists.argv()[0], &actions, nullptr, lists.argv(), lists.envp()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (!spawned) {
        close(pipe_ends[0]);
        return run;
    }

    std::FILE* lines = fdopen(pipe_ends[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    bool pages_seen = false;
    bool exports_seen = false;
    while (getline(&line, &capacity, lines) > 0) {
        const auto now = Clock::now();
        const std::string_view text(line);
        if (text.find("当前进度") != std::string_view::npos) {
            if (!pages_seen) {
                run.first_page = now;
                run.rss_before_pages = resident_bytes(pid);
            }
            pages_seen = true;
            run.last_page = run.report_end = now;
        } else if (text.find("导出成功") != std::string_view::npos) {
            exports_seen = true;
            run.last_export = now;
        } else if (pages_seen && !exports_seen) {
            run.report_end = now;
            run.rss_after_pages = resident_bytes(pid);
        }
    }
    std::free(line);
    std::fclose(lines);
    rusage usage{};
    wait4(pid, &run.status, 0, &usage);
    run.end = Clock::now();
    run.max_rss_kib = usage.ru_maxrss;
    if (!pages_seen || !exports_seen) run.status = -1;
    return run;
}

// Argument: the number of feed items.
void BM_CliScale(benchmark::State& state) {
    const fs::path program = bench::cli_program();
    if (!fs::exists(program)) {
        state.SkipWithError("kelpmoor-cli is not built (cmake --build ... --target kelpmoor-cli)");
        return;
    }
    const auto items = static_cast<std::size_t>(state.range(0));
    sim::SimOptions options;
    options.feed_items = items;
    options.polls_before_outcome = 0;
    sim::Simulator simulator(options);
    simulator.start();
    const fs::path out =
        fs::temp_directory_path() / ("kelpmoor-cli-scale-" + std::to_string(getpid()));

    for (auto _ : state) {
        fs::remove_all(out);
        const Run run = run_cli(program, out, simulator.root());
        if (run.status != 0) {
            state.SkipWithError("kelpmoor-cli did not finish with status 0");
            break;
        }
        const double wall = seconds_between(run.start, run.end);
        state.SetIterationTime(wall);
        state.PauseTiming();
        const double network = bench::feed_requests_seconds(simulator);
        const double n = static_cast<double>(items);
        state.counters["wall_s"] = wall;
        state.counters["network_s"] = network;
        state.counters["own_s"] = wall - network;
        state.counters["login_probe_s"] = seconds_between(run.start, run.first_page);
        state.counters["pages_s"] = seconds_between(run.first_page, run.last_page);
        state.counters["report_s"] = seconds_between(run.last_page, run.report_end);
        state.counters["clean_export_s"] = seconds_between(run.report_end, run.last_export);
        state.counters["rest_s"] = seconds_between(run.last_export, run.end);
        state.counters["max_rss_MiB"] = static_cast<double>(run.max_rss_kib) / 1024.0;
        state.counters["bytes_per_msg"] = (run.rss_after_pages - run.rss_before_pages) / n;
        state.counters["peak_bytes_per_msg"] = static_cast<double>(run.max_rss_kib) * 1024.0 / n;
        state.ResumeTiming();
    }
    fs::remove_all(out);
}
BENCHMARK(BM_CliScale)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace kelpmoor
