/*
 * Turns a worker's session events into closures that the outbox runs later. Each posting passes
 * through to_window, which guards the change with the window and ticket checks; to_page adds a
 * check on the page. Strings become QStrings before posting, so a closure owns its text and
 * borrows just the host and session.
 */
#include "login/page_observer.h"

#include "model/log.h"

namespace kelpmoor::ui {

// Without a page the flag is a fresh false one, so show_login_content then reports the page as
// gone.
PageObserver::PageObserver(std::shared_ptr<UiOutbox> outbox, LoginSession& session, LoginHost& host,
                           QObject* host_object, LoginPage* page)
    : outbox_(std::move(outbox)),
      session_(session),
      host_(host),
      host_object_(host_object),
      page_(page),
      page_on_screen_(page ? page->on_screen() : std::make_shared<std::atomic<bool>>(false)) {}

template <class Change>
void PageObserver::to_window(const QString& key, Change change) {
    // The ticket is copied at posting time, so a later set_ticket can't make an old change look
    // current.
    outbox_->post(key, [host_object = host_object_, &session = session_, ticket = ticket_,
                        change = std::move(change)] {
        // The session lives as long as the window, so it is read only once the window is known.
        if (host_object && session.is_current(ticket)) change();
    });
}

template <class Change>
void PageObserver::to_page(const QString& key, Change change) {
    to_window(key, [page = page_, change = std::move(change)] {
        if (page) change(*page);
    });
}

void PageObserver::status_changed(const std::string& text) {
    to_page("status",
            [text = QString::fromStdString(text)](LoginPage& page) { page.set_status_text(text); });
}

std::optional<std::string> PageObserver::show_login_content() {
    // The worker reads the shared flag, which outlives the page, instead of the page itself. The
    // page may still go before the change runs, hence the second check in to_page.
    if (!page_on_screen_->load()) return "登录页面已不在显示";
    to_page({}, [](LoginPage& page) { page.show_login_content(); });
    return std::nullopt;
}

void PageObserver::avatar_known(const std::string& avatar_address) {
    to_window({}, [&host = host_, address = QString::fromStdString(avatar_address)] {
        host.login_user_avatar(address);
    });
}

void PageObserver::nickname_known(const std::string& nickname) {
    to_window({}, [&host = host_, name = QString::fromStdString(nickname)] {
        host.login_user_name(name);
    });
}

void PageObserver::progress_text(const std::string& text) {
    // Only the harvest reports progress texts, so from the first one on it can be stopped.
    to_page("progress_text", [text = QString::fromStdString(text)](LoginPage& page) {
        page.set_progress_text(text);
        page.allow_stop();
    });
}

void PageObserver::progress(double fraction, std::int64_t, std::int64_t, std::size_t) {
    // Goes to the window, not the page, so the host still gets the fraction when page_ is null.
    to_window("progress", [&host = host_, page = page_, fraction] {
        if (page) page->set_progress(fraction);
        host.harvest_progress(fraction);
    });
}

void PageObserver::store_message_count(const std::string& key, std::int64_t count) {
    to_window({}, [&host = host_, key = QString::fromStdString(key), count] {
        host.store_message_count(key, count);
    });
}

void PageObserver::harvest_ended(const HarvestOutcome& outcome) {
    if (outcome != HarvestOutcome::completed) return;
    std::optional<DashboardData> data;
    try {
        // Built on the calling thread, keeping this work off the UI thread.
        data = dashboard_data(session_.content_store().snapshot());
    } catch (const std::exception& error) {
        log(std::string("获取消息时发生错误: ") + error.what(), "ERROR");
    }
    // Runs even when building the data failed: the page is cleared and the tabs unlocked, but no
    // dashboard appears.
    to_window({}, [&host = host_, data = std::move(data)] {
        host.clear_page();
        host.unlock_tabs();
        if (data) host.show_dashboard(*data);
    });
}

}  // namespace kelpmoor::ui
