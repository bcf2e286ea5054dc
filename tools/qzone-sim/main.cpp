// qzone-sim: runs the local stand-in for every outside service until interrupted, then lists the
// protocol deviations it saw.
#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "demo_options.h"
#include "qzone_sim.h"

namespace {

// Written by hand apart from the tables in fault_rule and the flags in parse, so a new flag,
// endpoint or fault has to be added here too.
constexpr const char* kUsage =
    "usage: qzone-sim [--port N] [--items N] [--seed N] [--polls N]\n"
    "                 [--outcome success|expired|refused] [--quote-fails] [--feed-fails]\n"
    "                 [--latency-ms N] [--demo] [--child]\n"
    "                 [--fault ENDPOINT:FAULT[:FIRST[:COUNT]]]...\n"
    "  --demo   the offline demo's account and pace (options after it override)\n"
    "  --child  run for a parent process: print only the address on the first line and stop\n"
    "           when standard input closes\n"
    "  --fault  answer request FIRST (from 1; default 1) of ENDPOINT and the COUNT-1 after it\n"
    "           (default: all) with FAULT\n"
    "  ENDPOINT: qr_fetch poll completion probe feed_page nickname quote picture\n"
    "  FAULT: drip stall huge_body garbage false_charset status_500 status_502 status_429\n"
    "         status_503 overloaded throttled invalid_utf8 reset_mid_body redirect_loop "
    "session_expired\n"
    "         always_items never_items repeat_first_page\n";

struct Invocation {
    kelpmoor::sim::SimOptions options;
    // Kept outside `options` so that --demo, which replaces those as a whole, leaves it alone.
    bool child = false;
};

std::optional<unsigned long long> number(const char* text) {
    try {
        // stoull stops at the first character that is no digit, so comparing `used` with the full
        // length rejects "12x". It throws on text without digits and on overflow, and both end as
        // nullopt.
        std::size_t used = 0;
        unsigned long long value = std::stoull(text, &used);
        if (used == std::string_view(text).size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Taking the table as an array reference lets the compiler deduce its length. The match is exact
// and case-sensitive.
template <typename Enum, std::size_t N>
std::optional<Enum> named(std::string_view name, const std::pair<const char*, Enum> (&names)[N]) {
    for (const auto& [text, value] : names) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// "ENDPOINT:FAULT[:FIRST[:COUNT]]", the request numbers counted from 1 for that endpoint.
std::optional<kelpmoor::sim::FaultRule> fault_rule(std::string_view text) {
    using kelpmoor::sim::Endpoint;
    using kelpmoor::sim::Fault;
    static constexpr std::pair<const char*, Endpoint> kEndpoints[] = {
        {"qr_fetch", Endpoint::qr_fetch},     {"poll", Endpoint::poll},
        {"completion", Endpoint::completion}, {"probe", Endpoint::probe},
        {"feed_page", Endpoint::feed_page},   {"nickname", Endpoint::nickname},
        {"quote", Endpoint::quote},           {"picture", Endpoint::picture}};
    static constexpr std::pair<const char*, Fault> kFaults[] = {
        {"drip", Fault::drip},
        {"stall", Fault::stall},
        {"huge_body", Fault::huge_body},
        {"garbage", Fault::garbage},
        {"false_charset", Fault::false_charset},
        {"status_500", Fault::status_500},
        {"status_502", Fault::status_502},
        {"status_429", Fault::status_429},
        {"status_503", Fault::status_503},
        {"overloaded", Fault::overloaded},
        {"throttled", Fault::throttled},
        {"invalid_utf8", Fault::invalid_utf8},
        {"reset_mid_body", Fault::reset_mid_body},
        {"redirect_loop", Fault::redirect_loop},
        {"session_expired", Fault::session_expired},
        {"always_items", Fault::always_items},
        {"never_items", Fault::never_items},
        {"repeat_first_page", Fault::repeat_first_page}};
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto colon = text.find(':', start);
        // At the last part `colon` is npos, and substr cuts the oversized length to the end of the
        // text. Empty parts are kept, so "poll:stall:" has three parts and is refused because the
        // last is no number.
        parts.emplace_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    const auto endpoint = named(parts[0], kEndpoints);
    const auto fault = named(parts[1], kFaults);
    if (!endpoint || !fault) return std::nullopt;
    // Parts left out keep the defaults of FaultRule: from request 1, with no practical limit.
    // "poll:stall:2:3" covers requests 2, 3 and 4.
    kelpmoor::sim::FaultRule rule{*endpoint, *fault};
    if (parts.size() > 2) {
        const auto first = number(parts[2].c_str());
        if (!first || *first == 0) return std::nullopt;
        rule.first = static_cast<std::size_t>(*first);
    }
    if (parts.size() > 3) {
        const auto count = number(parts[3].c_str());
        if (!count) return std::nullopt;
        rule.count = static_cast<std::size_t>(*count);
    }
    return rule;
}

// Reads the command line into `invocation`; false when it cannot be read.
bool parse(int argc, char** argv, Invocation& invocation) {
    kelpmoor::sim::SimOptions& options = invocation.options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--demo") {
            // Replaces every option at once, so "--port 8080 --demo" loses the port while "--demo
            // --port 8080" keeps it.
            options = kelpmoor::sim::demo_options();
            continue;
        }
        if (flag == "--child") {
            invocation.child = true;
            continue;
        }
        if (flag == "--quote-fails") {
            options.quote_fails = true;
            continue;
        }
        if (flag == "--feed-fails") {
            options.feed_fails = true;
            continue;
        }
        // Every flag handled below takes an argument, and the increment consumes it whatever it
        // looks like: "--port --demo" fails because "--demo" is read as the number.
        if (i + 1 >= argc) return false;
        const char* argument = argv[++i];
        if (flag == "--fault") {
            const auto rule = fault_rule(argument);
            if (!rule) return false;
            // Rules are kept in command-line order, which matters because the first one matching a
            // request applies.
            options.faults.push_back(*rule);
            continue;
        }
        if (flag == "--outcome") {
            const std::string_view outcome = argument;
            if (outcome == "success") {
                options.outcome = kelpmoor::sim::QrOutcome::success;
            } else if (outcome == "expired") {
                options.outcome = kelpmoor::sim::QrOutcome::expired;
            } else if (outcome == "refused") {
                options.outcome = kelpmoor::sim::QrOutcome::refused;
            } else {
                return false;
            }
            continue;
        }
        const std::optional<unsigned long long> value = number(argument);
        if (!value) return false;
        // The limits keep the casts to int in range. A value above its limit matches no other
        // branch either and reaches the final else, so "--port 65536" is refused like an unknown
        // flag.
        if (flag == "--port" && *value <= 65535) {
            options.port = static_cast<int>(*value);
        } else if (flag == "--items") {
            options.feed_items = static_cast<std::size_t>(*value);
        } else if (flag == "--seed") {
            options.seed = *value;
        } else if (flag == "--polls" && *value <= 1000000) {
            options.polls_before_outcome = static_cast<int>(*value);
        } else if (flag == "--latency-ms" && *value <= 600000) {
            options.latency = std::chrono::milliseconds(*value);
        } else {
            return false;
        }
    }
    return true;
}

#ifdef _WIN32
// Without signals, a request to stop is Ctrl-C or Ctrl-Break in the console, or the input closing.
class StopRequests {
  public:
    // Windows calls the handler as a plain function on a thread of its own, without an object.
    // That is why the state is static and guarded by a mutex.
    StopRequests() { SetConsoleCtrlHandler(on_console_event, TRUE); }
    static void request() {
        {
            // Setting the flag under the lock means a waiter cannot miss it between checking and
            // falling asleep. The inner scope releases the lock before the waiter is woken.
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate returns at once if the request came before the wait, and ignores spurious
        // wake-ups.
        changed_.wait(lock, [] { return requested_; });
    }

  private:
    static BOOL WINAPI on_console_event(DWORD) {
        request();
        // TRUE marks the event as handled; otherwise the default handler would end the process
        // before the report is printed.
        return TRUE;
    }
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline bool requested_ = false;
};
#else
// SIGINT and SIGTERM, blocked before the server's threads exist so that only wait() receives them.
class StopRequests {
  public:
    StopRequests() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // New threads inherit the mask of the thread that creates them, so this object must exist
        // before any other thread starts. A thread without the mask could take the signal and end
        // the process.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    // Because the signal is blocked, it stays pending if wait() has not been reached yet, so an
    // early request is not lost.
    static void request() { kill(getpid(), SIGTERM); }
    void wait() {
        int received = 0;
        sigwait(&signals_, &received);
    }

  private:
    sigset_t signals_{};
};
#endif

// A parent holds the other end of standard input; when that closes, the parent is gone or done,
// and the simulator stops as if asked to.
void stop_when_input_closes() {
    // Detached because the read can block for as long as the parent keeps the pipe open, and
    // joining would then hang a shutdown caused by a signal.
    std::thread([] {
        char buffer[256];
        // Whatever arrives is thrown away; only end of input or a read error, where fread returns
        // 0, ends the loop.
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        StopRequests::request();
    }).detach();
}

}  // namespace

// Exit codes tell a caller what happened: 2 for an unreadable command line, 1 when the simulator
// cannot start, 3 when violations were seen and 0 when none were.
int main(int argc, char** argv) {
    Invocation invocation;
    if (!parse(argc, argv, invocation)) {
        std::cerr << kUsage;
        return 2;
    }
    const kelpmoor::sim::SimOptions& options = invocation.options;
    // Must come before simulator.start(), so that a stop request arriving during the start is
    // already caught.
    StopRequests stop_requests;

    kelpmoor::sim::Simulator simulator(options);
    try {
        simulator.start();
    } catch (const std::exception& error) {
        std::cerr << "qzone-sim: " << error.what() << '\n';
        return 1;
    }
    if (invocation.child) {
#ifdef SIGPIPE
        // The parent may stop reading once it has the address; its leaving must not kill us.
        signal(SIGPIPE, SIG_IGN);
#endif
        // The flush matters: output to a pipe is buffered, and a parent waiting for the address
        // would otherwise not see it until much later.
        std::cout << simulator.root() << std::endl;
        stop_when_input_closes();
    } else {
        std::cout << "qzone-sim listening on " << simulator.root() << std::endl;
    }

    stop_requests.wait();
    // Stopping comes before the report, so the counts and the list are read once serving is over.
    simulator.stop();

    const auto violations = simulator.violations();
    std::cout << "qzone-sim stopped after " << simulator.request_log().size() << " requests, "
              << violations.size() << " violations\n";
    for (const std::string& violation : violations) std::cout << "violation: " << violation << '\n';
    std::cout.flush();
    // The code carries the verdict even when a parent has closed its end of standard output and
    // the lines above go nowhere.
    return violations.empty() ? 0 : 3;
}
