#include "session/login_ticket.h"

#include "session/ticket_state.h"

namespace kelpmoor {
namespace {

// The token of a ticket that was never handed out: it has ended before it began.
const CancelToken& ended_token() {
    static const CancelToken token = [] {
        CancelToken cancelled;
        cancelled.cancel();
        return cancelled;
    }();
    return token;
}

}  // namespace

std::uint64_t LoginTicket::id() const {
    return state_ ? state_->id : 0;
}

const CancelToken& LoginTicket::cancel() const {
    return state_ ? state_->cancel : ended_token();
}

std::string LoginTicket::status_text() const {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    return state_->status_text;
}

}  // namespace kelpmoor
