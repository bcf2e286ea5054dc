#include "login/login_controller.h"

#include <QPointer>

#include "login/page_observer.h"
#include "model/log.h"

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
    start_login_on(page);
    return page;
}

LoginController::Watch LoginController::watch(LoginPage* page) {
    auto observer =
        std::make_shared<PageObserver>(workers_.outbox(), session_, host_, host_object_, page);
    return {observer, wrap_ ? wrap_(observer) : observer};
}

void LoginController::start_login_on(LoginPage* page) {
    page->set_buttons_enabled(false);
    const std::uint64_t page_number = ++newest_page_;
    start_login_for(page, page_number, watch(page));
}

void LoginController::start_login_for(LoginPage* page, std::uint64_t page_number,
                                      const Watch& watch) {
    QPointer<LoginPage> guarded_page(page);
    workers_.post([this, guarded_page, page_number, watch] {
        // The session asks under its lock whether this page may still start, so the newest page
        // holds the last ticket and a close leaves none behind; the QR fetch runs unlocked.
        QrCode code = session_.start_login(
            [this, page_number] { return !shut_down_ && page_number == newest_page_; });
        if (code.ticket.id() == 0) return;
        const LoginTicket ticket = code.ticket;
        const bool have_code = code.picture_base64.has_value();
        watch.page->set_ticket(ticket);
        workers_.outbox()->post_to(
            guarded_page,
            [this, watch, ticket, picture = std::move(code.picture_base64)](LoginPage& shown) {
                if (!session_.is_current(ticket)) return;
                shown.set_qr_picture(picture);
                shown.set_buttons_enabled(true);
                // Without a code there is nothing to poll: "刷新二维码" is the way on.
                if (!picture) shown.poll_button()->setEnabled(false);
                connect_buttons(shown, watch);
            });
        if (!have_code) return;
        PollLoopOptions options;
        options.interval = poll_interval_;
        const auto end = session_.run_poll_loop(ticket, *watch.session, options);
        // The scan was confirmed but the login could not be set up (its user lookup failed):
        // the session forgot it, and the page starts again with a fresh code.
        if (end == PollLoopEnd::final_status && session_.is_current(ticket) &&
            !session_.logged_in() && ticket.status_text().ends_with(kConfirmedStatus)) {
            workers_.outbox()->post_to(guarded_page, [this, ticket](LoginPage& shown) {
                if (!session_.is_current(ticket)) return;
                log("登录未能完成：无法读取账号信息，请重新扫码登录。", "ERROR");
                host_.forget_login_user();
                start_login_on(&shown);
            });
        }
    });
}

void LoginController::connect_buttons(LoginPage& page, const Watch& watch) {
    // The buttons serve the page's newest ticket only.
    QObject::disconnect(&page, &LoginPage::refresh_requested, nullptr, nullptr);
    QObject::disconnect(&page, &LoginPage::poll_requested, nullptr, nullptr);
    // "刷新二维码" is a new login on the same page: its code is polled as a new ticket, and the
    // earlier ticket's poll loop ends.
    QObject::connect(&page, &LoginPage::refresh_requested, &page, [this, &page] {
        page.set_status_text(kWaitingStatus);
        start_login_on(&page);
    });
    QObject::connect(&page, &LoginPage::poll_requested, &page, [this, watch] {
        workers_.post([this, watch] { session_.poll(watch.page->ticket(), *watch.session); });
    });
    connect_stop(page, watch.page);
}

void LoginController::connect_stop(LoginPage& page, const std::shared_ptr<PageObserver>& observer) {
    QObject::disconnect(&page, &LoginPage::stop_requested, nullptr, nullptr);
    QObject::connect(&page, &LoginPage::stop_requested, &page,
                     [this, observer] { session_.stop_harvest(observer->ticket()); });
}

LoginPage* LoginController::create_reharvest_page(HarvestMode mode) {
    auto* page = new LoginPage;
    page->show_login_content();
    const Watch watched = watch(page);
    watched.page->set_ticket(session_.current_ticket());
    connect_stop(*page, watched.page);
    workers_.post([this, watched, mode] {
        const HarvestOutcome outcome =
            session_.reharvest(watched.page->ticket(), *watched.session, mode);
        // The outbox goes with the window, so this never outlives the host.
        workers_.outbox()->post({}, [this, outcome] { host_.reharvest_ended(outcome); });
    });
    return page;
}

void LoginController::shut_down() {
    shut_down_ = true;
}

}  // namespace kelpmoor::ui
