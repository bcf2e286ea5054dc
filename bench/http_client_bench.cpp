// The HTTP client in use: a whole harvest of 10,000 items from the simulator with 50 ms added to
// every answer (its time and the connections it opened, which show whether requests reuse their
// connection), and how soon a cancel ends a request that gets no answer.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "harvest/harvest_driver.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/http_client.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "session/login_user.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

struct QuietObserver : HarvestObserver {};

void BM_HarvestWithLatency(benchmark::State& state) {
    set_log_sink([](const LogRecord&) {});
    sim::SimOptions options;
    options.feed_items = static_cast<std::size_t>(state.range(0));
    options.latency = std::chrono::milliseconds(state.range(1));
    options.polls_before_outcome = 0;
    sim::Simulator simulator(options);
    simulator.start();
    set_service_root(simulator.root());
    SessionStore session;
    ContentStore store;
    QR(session);
    LoginUserObserver user_observer;
    fixtures::StoreLogin login(session, store, [&] {
        store.set_now_login_user(get_login_user_info(session, user_observer));
    });
    login.poll();

    std::size_t connections = 0;
    std::size_t requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset_save_content();
        const std::size_t connections_before = simulator.connection_count();
        const std::size_t requests_before = simulator.request_log().size();
        state.ResumeTiming();
        QuietObserver observer;
        create_card_list_view(session, store, observer, CancelToken{});
        state.PauseTiming();
        connections += simulator.connection_count() - connections_before;
        requests += simulator.request_log().size() - requests_before;
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["connections"] = static_cast<double>(connections) / runs;
    state.counters["requests"] = static_cast<double>(requests) / runs;
    set_service_root("");
}
BENCHMARK(BM_HarvestWithLatency)
    ->Args({10000, 50})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A loopback listener that completes handshakes but never answers; returns its port.
int silent_listener(int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd, 64);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Time from a cancel, made by another thread while the request waits for its answer, to the
// request's return.
void BM_CancelToReturn(benchmark::State& state) {
    int fd = -1;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent_listener(fd)) + "/feed";
    for (auto _ : state) {
        HttpRequest request{url};
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&cancelled_at, cancel = request.cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            cancelled_at = std::chrono::steady_clock::now();
            cancel.cancel();
        });
        try {
            http_get(request);
        } catch (const HttpCancelled&) {
        }
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - cancelled_at).count());
    }
    ::close(fd);
}
BENCHMARK(BM_CancelToReturn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace kelpmoor
