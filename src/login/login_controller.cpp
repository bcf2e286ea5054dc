#include "login/login_controller.h"

#include <QPointer>

#include "login/page_observer.h"

namespace kelpmoor::ui {

LoginController::LoginController(LoginSession& session, WorkerPool& workers, LoginHost& host,
                                 QObject* host_object, std::chrono::milliseconds poll_interval)
    : session_(session),
      workers_(workers),
      host_(host),
      host_object_(host_object),
      poll_interval_(poll_interval) {}

LoginPage* LoginController::create_login_page() {
    auto* page = new LoginPage;
    page->set_buttons_enabled(false);
    auto observer =
        std::make_shared<PageObserver>(workers_.outbox(), session_, host_, host_object_, page);
    const std::uint64_t page_number = ++newest_page_;
    start_login_for(page, page_number, observer);
    return page;
}

void LoginController::start_login_for(LoginPage* page, std::uint64_t page_number,
                                      std::shared_ptr<PageObserver> observer) {
    QPointer<LoginPage> guarded_page(page);
    workers_.post([this, guarded_page, page_number, observer] {
        // The session asks under its lock whether this page may still start, so the newest page
        // holds the last ticket and a close leaves none behind; the QR fetch runs unlocked.
        QrCode code = session_.start_login(
            [this, page_number] { return !shut_down_ && page_number == newest_page_; });
        if (code.ticket.id() == 0) return;
        const LoginTicket ticket = code.ticket;
        observer->set_ticket(ticket);
        workers_.outbox()->post_to(
            guarded_page,
            [this, observer, ticket, picture = std::move(code.picture_base64)](LoginPage& shown) {
                if (!session_.is_current(ticket)) return;
                shown.set_qr_picture(picture);
                shown.set_buttons_enabled(true);
                connect_buttons(shown, observer);
            });
        PollLoopOptions options;
        options.interval = poll_interval_;
        session_.run_poll_loop(ticket, *observer, options);
    });
}

void LoginController::connect_buttons(LoginPage& page,
                                      const std::shared_ptr<PageObserver>& observer) {
    QObject::connect(&page, &LoginPage::refresh_requested, &page, [this, &page, observer] {
        const LoginTicket ticket = observer->ticket();
        workers_.run(
            &page, [this, observer] { return session_.refresh_qr(observer->ticket(), *observer); },
            [this, ticket](LoginPage& shown, const std::optional<std::string>& picture) {
                if (!session_.is_current(ticket)) return;
                shown.set_qr_picture(picture);
                shown.set_status_text(kWaitingStatus);
            });
    });
    QObject::connect(&page, &LoginPage::poll_requested, &page, [this, observer] {
        workers_.post([this, observer] { session_.poll(observer->ticket(), *observer); });
    });
}

LoginPage* LoginController::create_reharvest_page() {
    auto* page = new LoginPage;
    page->show_login_content();
    auto observer =
        std::make_shared<PageObserver>(workers_.outbox(), session_, host_, host_object_, page);
    observer->set_ticket(session_.current_ticket());
    workers_.post([this, observer] { session_.reharvest(observer->ticket(), *observer); });
    return page;
}

void LoginController::shut_down() {
    shut_down_ = true;
}

}  // namespace kelpmoor::ui
