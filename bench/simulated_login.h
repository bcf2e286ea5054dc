// What a harvest benchmark starts from: the local simulator serving a feed of `items`, and a
// session logged into it with its user in the content store.
#pragma once

#include <memory>

#include "model/content_store.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "service/session_store.h"
#include "session/login_user.h"
#include "store_login.h"

namespace kelpmoor {

struct SimulatedLogin {
    explicit SimulatedLogin(std::size_t items) {
        set_log_sink([](const LogRecord&) {});
        sim::SimOptions options;
        options.feed_items = items;
        options.polls_before_outcome = 0;
        simulator = std::make_unique<sim::Simulator>(options);
        simulator->start();
        set_service_root(simulator->root());
        QR(session);
        LoginUserObserver user_observer;
        fixtures::StoreLogin login(session, store, [&] {
            store.set_now_login_user(get_login_user_info(session, user_observer));
        });
        login.poll();
    }
    ~SimulatedLogin() { set_service_root(""); }
    SimulatedLogin(const SimulatedLogin&) = delete;
    SimulatedLogin& operator=(const SimulatedLogin&) = delete;

    std::unique_ptr<sim::Simulator> simulator;
    SessionStore session;
    ContentStore store;
};

}  // namespace kelpmoor
