#include "login/login_controller.h"

#include <QPointer>

#include "login/page_observer.h"
#include "model/log.h"

namespace kelpmoor::ui {

LoginController::LoginController(LoginSession& session, Workers& workers,
                                 std::shared_ptr<UiOutbox> outbox, LoginHost& host,
                                 QObject* host_object, std::chrono::milliseconds poll_interval)
    : session_(session),
      workers_(workers),
      outbox_(std::move(outbox)),
      host_(host),
      host_object_(host_object),
      poll_interval_(poll_interval) {}

LoginPage* LoginController::create_login_page() {
    auto* page = new LoginPage;
    start_login_on(page);
    return page;
}

void LoginController::start_login_on(LoginPage* page) {
    page->set_buttons_enabled(false);
    auto observer = std::make_shared<PageObserver>(outbox_, session_, host_, host_object_, page);
    const std::uint64_t page_number = ++newest_page_;
    start_login_for(page, page_number, observer);
}

void LoginController::start_login_for(LoginPage* page, std::uint64_t page_number,
                                      std::shared_ptr<PageObserver> observer) {
    QPointer<LoginPage> guarded_page(page);
    workers_.run([this, guarded_page, page_number, observer] {
        LoginTicket ticket;
        bool have_code = false;
        {
            std::lock_guard lock(start_mutex_);
            if (shut_down_ || page_number != newest_page_) return;
            QrCode code = session_.start_login();
            ticket = code.ticket;
            have_code = code.picture_base64.has_value();
            observer->set_ticket(ticket);
            outbox_->post({}, [this, host_object = QPointer<QObject>(host_object_), guarded_page,
                               observer, ticket, picture = std::move(code.picture_base64)] {
                if (!host_object || !guarded_page || !session_.is_current(ticket)) return;
                guarded_page->set_qr_picture(picture);
                guarded_page->set_buttons_enabled(true);
                // Without a code there is nothing to poll: "刷新二维码" is the way on.
                if (!picture) guarded_page->poll_button()->setEnabled(false);
                connect_buttons(guarded_page, observer);
            });
        }
        // A close that came while the QR code was fetched: the window ends the tickets it knew.
        if (shut_down_ || !have_code) return;
        PollLoopOptions options;
        options.interval = poll_interval_;
        const auto end = session_.run_poll_loop(ticket, *observer, options);
        // The scan was confirmed but the login could not be set up (its user lookup failed):
        // the session forgot it, and the page starts again with a fresh code.
        if (end == PollLoopEnd::final_status && session_.is_current(ticket) &&
            !session_.logged_in() && ticket.status_text().ends_with(kConfirmedStatus)) {
            outbox_->post(
                {}, [this, host_object = QPointer<QObject>(host_object_), guarded_page, ticket] {
                    if (!host_object || !guarded_page || !session_.is_current(ticket)) return;
                    log("登录未能完成：无法读取账号信息，请重新扫码登录。", "ERROR");
                    host_.forget_login_user();
                    start_login_on(guarded_page);
                });
        }
    });
}

void LoginController::connect_buttons(LoginPage* page,
                                      const std::shared_ptr<PageObserver>& observer) {
    // The buttons serve the page's newest ticket only.
    QObject::disconnect(page, &LoginPage::refresh_requested, nullptr, nullptr);
    QObject::disconnect(page, &LoginPage::poll_requested, nullptr, nullptr);
    QPointer<LoginPage> guarded_page(page);
    // "刷新二维码" is a new login on the same page: its code is polled as a new ticket, and the
    // earlier ticket's poll loop ends.
    QObject::connect(page, &LoginPage::refresh_requested, page, [this, guarded_page] {
        if (!guarded_page) return;
        guarded_page->set_status_text(kWaitingStatus);
        start_login_on(guarded_page);
    });
    QObject::connect(page, &LoginPage::poll_requested, page, [this, observer] {
        workers_.run([this, observer] { session_.poll(observer->ticket(), *observer); });
    });
}

LoginPage* LoginController::create_reharvest_page() {
    auto* page = new LoginPage;
    page->show_login_content();
    auto observer = std::make_shared<PageObserver>(outbox_, session_, host_, host_object_, page);
    observer->set_ticket(session_.current_ticket());
    workers_.run([this, observer] {
        const HarvestOutcome outcome = session_.reharvest(observer->ticket(), *observer);
        outbox_->post({}, [this, host_object = QPointer<QObject>(host_object_), outcome] {
            if (host_object) host_.reharvest_ended(outcome);
        });
    });
    return page;
}

void LoginController::shut_down() {
    shut_down_ = true;
}

}  // namespace kelpmoor::ui
