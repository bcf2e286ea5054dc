// What a login ticket carries, shared by the ticket and the session that hands it out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "session/login_ticket.h"

namespace kelpmoor {

struct LoginTicket::State {
    State(std::uint64_t ticket_id, std::string status)
        : id(ticket_id), status_text(std::move(status)) {}

    const std::uint64_t id;
    const CancelToken cancel;

    mutable std::mutex mutex;  // guards status_text
    std::string status_text;

    // Guarded by the session's lock.
    bool completion_claimed = false;
    bool harvest_running = false;
    CancelToken harvest_stop;  // a new one for each harvest
};

}  // namespace kelpmoor
