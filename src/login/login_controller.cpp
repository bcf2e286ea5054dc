#include "login/login_controller.h"

#include <QPointer>

#include "login/page_observer.h"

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
    page->set_buttons_enabled(false);
    auto observer = std::make_shared<PageObserver>(outbox_, session_, host_, host_object_, page);
    const std::uint64_t page_number = ++newest_page_;
    start_login_for(page, page_number, observer);
    return page;
}

void LoginController::start_login_for(LoginPage* page, std::uint64_t page_number,
                                      std::shared_ptr<PageObserver> observer) {
    QPointer<LoginPage> guarded_page(page);
    workers_.run([this, guarded_page, page_number, observer] {
        LoginTicket ticket;
        {
            std::lock_guard lock(start_mutex_);
            if (shut_down_ || page_number != newest_page_) return;
            QrCode code = session_.start_login();
            ticket = code.ticket;
            observer->set_ticket(ticket);
            outbox_->post({}, [this, host_object = QPointer<QObject>(host_object_), guarded_page,
                               observer, ticket, picture = std::move(code.picture_base64)] {
                if (!host_object || !guarded_page || !session_.is_current(ticket)) return;
                guarded_page->set_qr_picture(picture);
                guarded_page->set_buttons_enabled(true);
                connect_buttons(guarded_page, observer);
            });
        }
        // A close that came while the QR code was fetched: the window ends the tickets it knew.
        if (shut_down_) return;
        PollLoopOptions options;
        options.interval = poll_interval_;
        session_.run_poll_loop(ticket, *observer, options);
    });
}

void LoginController::connect_buttons(LoginPage* page,
                                      const std::shared_ptr<PageObserver>& observer) {
    QPointer<LoginPage> guarded_page(page);
    QObject::connect(page, &LoginPage::refresh_requested, page, [this, guarded_page, observer] {
        workers_.run([this, guarded_page, observer] {
            std::optional<std::string> picture = session_.refresh_qr(observer->ticket(), *observer);
            outbox_->post({}, [this, host_object = QPointer<QObject>(host_object_), guarded_page,
                               ticket = observer->ticket(), picture = std::move(picture)] {
                if (!host_object || !guarded_page || !session_.is_current(ticket)) return;
                guarded_page->set_qr_picture(picture);
                guarded_page->set_status_text(kWaitingStatus);
            });
        });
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
    workers_.run([this, observer] { session_.reharvest(observer->ticket(), *observer); });
    return page;
}

void LoginController::shut_down() {
    shut_down_ = true;
}

}  // namespace kelpmoor::ui
