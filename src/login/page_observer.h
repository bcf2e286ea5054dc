// The session observer of one login page (or of a new harvest's progress page). Its calls come
// from a worker; it hands each change to the UI thread, where it is dropped when the window or the
// page has gone or its ticket is no longer current. Progress is coalesced by the UI outbox.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "gui/ui_outbox.h"
#include "login/login_host.h"
#include "login/login_page.h"
#include "session/login_session.h"
#include "session/session_observer.h"

namespace kelpmoor::ui {

class PageObserver : public SessionObserver {
  public:
    // `host_object` is the QObject behind `host`; `page` may be null when only the window shows
    // the harvest (a dashboard replaced the page).
    PageObserver(std::shared_ptr<UiOutbox> outbox, LoginSession& session, LoginHost& host,
                 QObject* host_object, LoginPage* page);

    // Set once, on the worker, before the observer is used for that ticket.
    void set_ticket(const LoginTicket& ticket) { ticket_ = ticket; }
    const LoginTicket& ticket() const { return ticket_; }

    void status_changed(const std::string& text) override;
    std::optional<std::string> show_login_content() override;
    void avatar_known(const std::string& avatar_address) override;
    void nickname_known(const std::string& nickname) override;
    void progress_text(const std::string& text) override;
    void progress(double fraction, std::int64_t page, std::int64_t total_pages,
                  std::size_t items_so_far) override;
    void store_message_count(const std::string& key, std::int64_t count) override;
    // A completed harvest (incomplete or not) ends in the window's end steps; a cancelled or
    // failed one leaves the window as it is.
    void harvest_ended(const HarvestOutcome& outcome) override;

  private:
    // Posts `change` to run on the UI thread while the window lives and the ticket is current.
    template <class Change>
    void to_window(const QString& key, Change change);
    template <class Change>
    void to_page(const QString& key, Change change);

    std::shared_ptr<UiOutbox> outbox_;
    LoginSession& session_;
    LoginHost& host_;
    QPointer<QObject> host_object_;
    QPointer<LoginPage> page_;
    std::shared_ptr<std::atomic<bool>> page_on_screen_;
    LoginTicket ticket_;
};

}  // namespace kelpmoor::ui
