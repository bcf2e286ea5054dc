/*
 * Builds the main window and decides what its content area shows: a login page, a dashboard, a
 * list, search results or a local backup. Tab presses and finished jobs lead to set_content(),
 * which swaps the one page held in content_. Slow work runs on workers_ and returns to the GUI
 * thread through outbox_ or the last function given to run(), where guarded pointers and
 * comparisons with content_ drop what comes too late. Pages read the session's content store,
 * unless kept_results_ holds earlier results because a repeated harvest is running or did not end
 * well.
 */
#include "app/main_window.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/backup_list.h"
#include "app/backup_search.h"
#include "app/client_storage.h"
#include "app/pages.h"
#include "archive/archive_catalog.h"
#include "archive/archive_content.h"
#include "archive/picture_addresses.h"
#include "archive/picture_index.h"
#include "archive/picture_lookup.h"
#include "archive/picture_table.h"
#include "gui/artwork.h"
#include "gui/theme.h"
#include "model/cleaning.h"
#include "model/log.h"
#include "model/version.h"
#include "output/result_dir.h"
#include "output/utf8_path.h"
#include "service/service_addresses.h"
#include "service/side_services.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"

namespace kelpmoor::ui {
namespace {

// Replaces the label of the harvest button once the login has expired.
constexpr const char* kNewLoginNeeded = "需要重新登录";

QString qt(const std::string& value) {
    return QString::fromStdString(value);
}

// A panel that takes `stretch` twelfths of the row whatever its content asks for.
void set_column_span(QWidget* panel, int stretch) {
    // Ignored leaves the content's size hint out, so the stretch alone divides the row. With spans
    // 2 and 10, a 1280 wide window has 1220 left after margins and spacing: about 203 for the left
    // panel and 1017 for the content.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    policy.setHorizontalStretch(stretch);
    panel->setSizePolicy(policy);
}

}  // namespace

// The order matters: the login controller and the archiving need the session, the shortcuts and
// pages need the tabs and content area, and the result folder check needs the status line.
MainWindow::MainWindow(WindowOptions options, QWidget* parent)
    : QWidget(parent),
      choose_folder_(std::move(options.choose_folder)),
      session_(std::make_unique<LoginSession>()) {
    logins_ =
        std::make_unique<LoginController>(*session_, workers_, *this, this, options.poll_interval);
    // Every harvest in the window is kept in the account's archive.
    archiving_ = std::make_unique<WindowArchiving>(session_->content_store());
    logins_->wrap_observers(archiving_->wrap());
    taskbar_ = std::make_unique<TaskbarProgress>(this);

    resize(1280, 760);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Uses the size set just before. On a free area of 1920 by 1040 the centres are (959, 519)
        // and (639, 379), so the window goes to (320, 140).
        move(screen->availableGeometry().center() - rect().center());
    }
    setWindowTitle(QString::fromUtf8(kWindowTitle.data(), kWindowTitle.size()));
    setWindowIcon(window_icon());
    auto* page = new QVBoxLayout(this);
    page->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page->setContentsMargins(20, 20, 20, 5);
    page->setSpacing(6);
    setMinimumSize(1200, 700);
    setFont(text_font(14));

    logout_dialog_ = new LogoutDialog(this);
    connect(logout_dialog_, &LogoutDialog::answered, this, &MainWindow::handle_close);

    auto* main_layout = new QHBoxLayout;
    main_layout->setSpacing(20);
    build_left_panel(main_layout);
    build_content_area(main_layout);
    page->addLayout(main_layout, 1);

    picture_progress_ = new QProgressBar(this);
    picture_progress_->setObjectName("picture_progress");
    picture_progress_->setTextVisible(true);
    picture_progress_->hide();
    page->addWidget(picture_progress_);
    status_line_ = new StatusLine(outbox_, this);
    page->addWidget(status_line_);

    // Ctrl+1 … Ctrl+8 press the tab buttons in their order, as a click would.
    for (std::size_t i = 0; i < 8; ++i) {
        // The key codes of the digits follow each other, so i = 0 gives Ctrl+1 and i = 7 gives
        // Ctrl+8.
        auto* shortcut =
            new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + static_cast<int>(i))), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            QPushButton* button = tabs_->buttons()[i];
            // A locked tab stays locked for the keyboard too.
            if (button->isEnabled()) button->click();
        });
    }

    workers_.run(
        announcement_, [cancel = side_requests_] { return qt(fetch_announcement(cancel)); },
        [](AnnouncementView& view, const QString& text) { view.set_announcement(text); });

    log("开始运行...", "SUCCESS");
    // Puts the remembered folder in use before the check starts on a worker.
    use_remembered_result_folder();
    check_result_folder();
}

// Jobs on the workers hold plain pointers to the session's store, so they must have ended before
// the members are destroyed. Logins and side requests are told to stop first, which keeps the wait
// at the end short.
MainWindow::~MainWindow() {
    logins_->shut_down();
    side_requests_.cancel();
    session_->logout();
    workers_.wait_for_all();
}

void MainWindow::build_left_panel(QLayout* row) {
    auto* left_panel = new QFrame(this);
    left_panel->setObjectName("left_panel");
    set_column_span(left_panel, 2);
    auto* frame = new QVBoxLayout(left_panel);
    frame->setContentsMargins(10, 10, 10, 10);
    auto* scroll = new QScrollArea(left_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A short window scrolls the column rather than squeezing the name into the picture.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column_widget = new QWidget;
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    brand_ = new BrandPanel(&view_services_->images, column_widget);
    tabs_ = new TabColumn(column_widget);
    connect(tabs_, &TabColumn::route_pressed, this, [this](Route route) {
        // Opens the browser and leaves the current page and the marked tab as they are, which is
        // why change_route() has nothing to do for this route.
        if (route == Route::Github) {
            QDesktopServices::openUrl(QUrl(qt(maker_address())));
            return;
        }
        change_route(route);
    });
    column->addStretch(1);
    column->addWidget(brand_);
    column->addWidget(tabs_);
    column->addStretch(1);
    scroll->setWidget(column_widget);
    frame->addWidget(scroll);
    row->addWidget(left_panel);
}

void MainWindow::build_content_area(QLayout* row) {
    content_area_ = new QFrame(this);
    content_area_->setObjectName("content_area");
    set_column_span(content_area_, 10);
    auto* frame = new QVBoxLayout(content_area_);
    frame->setContentsMargins(20, 20, 20, 20);
    announcement_ = new AnnouncementView(content_area_);
    // The announcement is the first page; from here on content_ is never null, as set_content()
    // relies on.
    content_ = announcement_;
    frame->addWidget(content_);
    row->addWidget(content_area_);
}

// Takes over `content`, which must be a new page and not the one on show, because the old page is
// deleted. The deletion is deferred, so a button on the old page may call this from its own click
// handler and still return into a living object.
void MainWindow::set_content(QWidget* content) {
    // Tells a login page that it has left the screen while the page still exists.
    if (auto* page = qobject_cast<LoginPage*>(content_)) page->on_screen()->store(false);
    content_area_->layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
    content_ = content;
    content_->setParent(content_area_);
    content_area_->layout()->addWidget(content_);
    content_->show();
}

void MainWindow::change_route(Route route) {
    switch (route) {
        case Route::GetContent:
            // The page is made before anything is swapped, so an exception leaves the old page and
            // its tab mark in place.
            try {
                set_content(create_get_content_page());
                tabs_->mark_open(route);
            } catch (const std::exception& error) {
                print_trace(error);
            }
            return;
        case Route::User:
        case Route::Leave:
        case Route::Friends:
        case Route::Forward:
        case Route::Other:
        case Route::Pictures:
            set_content(list_page(route));
            tabs_->mark_open(route);
            return;
        case Route::Logout:
            // Returns at once; the answer arrives in handle_close(), and until then the page
            // stays.
            logout_dialog_->open();
            return;
        case Route::Github:
            return;
    }
}

// A copy of what the pages should display: the kept results if there are any, otherwise the store
// as it is now.
ContentData MainWindow::shown_results() const {
    return kept_results_ ? *kept_results_ : session_->content_store().snapshot();
}

QWidget* MainWindow::list_page(Route route) {
    const ContentData snapshot = shown_results();
    QWidget* page =
        make_list_page(route, snapshot, view_environment(snapshot, view_services_), content_area_);
    // The cast gives null for a page that is not a paginated list, and such a page gets neither
    // the folder offer nor the search field.
    if (auto* list = qobject_cast<PaginatedContainer*>(page)) prepare_list(*list);
    return page;
}

// Used for the tabs' lists and for search results alike, so a result page can be searched again.
void MainWindow::prepare_list(PaginatedContainer& list) {
    connect(&list, &PaginatedContainer::export_finished, status_line_, &StatusLine::offer_folder);
    if (const auto file = shown_archive()) {
        offer_backup(list, *file, [this](const QString& query) { search_backup(query); });
    }
}

// The archive file behind the results on show, or nothing when there is no user, no folder, no
// file or a harvest is using it. Callers take an empty result as "offer no backup features".
std::optional<std::filesystem::path> MainWindow::shown_archive() const {
    // A running harvest holds the archive to itself until it ends.
    if (reharvesting_ || (session_->logged_in() && !tabs_->button(Route::User)->isEnabled())) {
        return std::nullopt;
    }
    const UserPtr user = session_->content_store().now_login_user();
    const std::string save_path = session_->content_store().save_path();
    if (!user || save_path.empty()) return std::nullopt;
    auto file = archive_path(native_path(save_path), user->uin);
    std::error_code ignored;
    // The overload with an error code returns false when the file cannot be examined, instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, ignored)) return std::nullopt;
    return file;
}

void MainWindow::handle_close(const QString& label) {
    logout_dialog_->hide();
    if (label == "Yes") logout();
}

// The session is logged out first, because create_get_content_page() asks it whether to build a
// login page. The kept results and the flags of a repeated harvest go as well, so that nothing of
// the old account reaches the next one.
void MainWindow::logout() {
    session_->logout();
    kept_results_.reset();
    reharvesting_ = false;
    reharvest_dashboard_.reset();
    login_expired_ = false;
    brand_->show_logo();
    set_content(create_get_content_page());
    tabs_->mark_open(Route::GetContent);
    tabs_->lock_result_tabs();
    taskbar_->clear();
}

void MainWindow::unlock_tabs() {
    tabs_->unlock_tabs();
}

QWidget* MainWindow::create_get_content_page() {
    if (session_->logged_in()) {
        // During a first harvest only part of the content is there, so the numbers are
        // provisional. A repeated harvest has kept_results_ and gets the full dashboard of the
        // earlier results.
        if (session_->harvest_running() && !kept_results_) return provisional_dashboard();
        return make_dashboard(dashboard_data(shown_results()));
    }
    // No usable login: a login whose set-up failed may have left its avatar in the brand panel.
    brand_->show_logo();
    QWidget* page = logins_->create_login_page();
    offer_backups(page);
    return page;
}

// Searches the result folder on a worker and adds a list of archives below the login page if there
// are any. The page may be replaced during the search, hence the guarded pointer, which is tested
// only back on the GUI thread.
void MainWindow::offer_backups(QWidget* page) {
    QPointer<QWidget> guarded(page);
    QPointer<MainWindow> self(this);
    workers_.post([outbox = outbox_, guarded, self] {
        std::vector<FoundArchive> archives;
        try {
            archives = find_archives(result_base_dir(current_dir_environment()));
        } catch (const std::exception& error) {
            log(error.what(), "ERROR");
            return;
        }
        if (archives.empty()) return;
        outbox->post({}, [guarded, self, archives = std::move(archives)] {
            if (!guarded || !self) return;
            auto* list = new BackupList(archives, guarded);
            QObject::connect(list, &BackupList::open_requested, self, &MainWindow::open_backup);
            guarded->layout()->addWidget(list);
        });
    });
}

void MainWindow::open_backup(const QString& path) {
    // The archive is read, cleaned and counted on a worker; only the finished data crosses to the
    // GUI thread. An exception on the way is logged and leaves the page on show untouched.
    QPointer<MainWindow> self(this);
    workers_.post([outbox = outbox_, self, file = native_path(path.toStdString())] {
        try {
            const auto archive = Archive::open(file, Archive::Access::read);
            const ArchiveOverview overview = archive_overview(*archive);
            auto data = std::make_shared<ContentData>(load_archive_content(*archive));
            auto kept = std::make_shared<const KeptPictures>(*archive, data->save_path);
            clean_content(*data);
            DashboardData shown = dashboard_data(*data);
            std::string when;
            // The time is left out of the note when the archive has no last harvest or its time
            // gives no text.
            if (overview.last_harvest && !harvest_time_text(*overview.last_harvest).empty()) {
                when = "，" + harvest_time_text(*overview.last_harvest) + " 获取";
            }
            // Without a nickname the uin stands in for it, so account 10001 reads "10001（10001）".
            shown.backup_note = "正在查看本地备份：" +
                                overview.account.nickname.value_or(overview.account.uin) + "（" +
                                overview.account.uin + "）" + when;
            // The content is held by a shared pointer, so the posted function stays cheap to copy
            // and can still move the content out, though its own captures are const. That leaves
            // the content empty, so it can be shown just once.
            outbox->post({}, [self, data, kept, shown = std::move(shown)] {
                if (!self) return;
                // The backup's pictures kept on disk are shown from there, never fetched.
                self->view_services_->images.set_local_copies(
                    [kept](const std::string& address) { return kept->path_of(address); });
                self->show_backup(std::move(*data), shown);
            });
            log("已打开本地备份：" + path_text(file), "SUCCESS");
        } catch (const std::exception& error) {
            log(error.what(), "ERROR");
        }
    });
}

// Puts a backup into the session's store, so that lists, exports and search work on it as on
// harvested content.
void MainWindow::show_backup(ContentData data, const DashboardData& shown) {
    // A running login or harvest owns the store; its results replace a backup, never the reverse.
    if (session_->logged_in()) return;
    ContentStore& store = session_->content_store();
    store.reset_save_content();
    // The generation is read after the reset, so that the update carries the store's current one.
    store.update_for(store.generation(), [&](ContentData& held) { held = std::move(data); });
    set_content(make_dashboard(shown));
    tabs_->unlock_tabs();
}

// Returns a waiting label at once and replaces it when the numbers are ready. A failure is logged
// and leaves the label standing.
QWidget* MainWindow::provisional_dashboard() {
    auto* waiting = new QLabel("正在统计已获取的内容……");
    waiting->setAlignment(Qt::AlignCenter);
    workers_.run(
        waiting,
        // The workers end before the session goes, so the store outlives the job.
        [store = &session_->content_store()]() -> std::optional<DashboardData> {
            try {
                return provisional_dashboard_data(store->snapshot());
            } catch (const std::exception& error) {
                log(std::string("获取消息时发生错误: ") + error.what(), "ERROR");
                return std::nullopt;
            }
        },
        [this](QLabel& shown, const std::optional<DashboardData>& data) {
            // The harvest's end or another page may have taken the content area meanwhile.
            if (data && content_ == &shown) set_content(make_dashboard(*data));
        });
    return waiting;
}

// Builds a dashboard for `data` with the actions possible at this moment. Search needs an archive
// that can be read now; fetching only new content needs a valid login besides. The callbacks read
// the store when they are pressed, not when the page is made.
QWidget* MainWindow::make_dashboard(const DashboardData& data) {
    DashboardActions actions;
    actions.open_qzone = [this] {
        QDesktopServices::openUrl(QUrl(qt(session_->content_store().qzone_link())));
    };
    actions.open_folder = [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qt(session_->content_store().save_path())));
    };
    actions.harvest_again = [this] { harvest_again(); };
    actions.explain_login = [this] { explain_login_storage(); };
    actions.save_pictures = [this] { save_all_pictures(); };
    actions.images = &view_services_->images;
    if (shown_archive()) {
        actions.search = [this](const QString& query) { search_backup(query); };
        if (session_->logged_in() && !login_expired_) {
            actions.harvest_new = [this] { harvest_again(HarvestMode::new_only); };
        }
    }
    // Made in the content area, where it is shown, so that it is styled once.
    auto* dashboard = new Dashboard(data, std::move(actions), content_area_);
    // A new harvest waits until the running one has ended and the tabs are open again.
    const bool may_harvest = !reharvesting_ && tabs_->button(Route::User)->isEnabled();
    // Buttons are found by their label, so the lookup must come before the label is changed.
    QPushButton* again = dashboard->button("重新获取内容");
    again->setEnabled(may_harvest);
    if (login_expired_) again->setText(kNewLoginNeeded);
    // Null when the action harvest_new was not set above.
    if (QPushButton* new_only = dashboard->button("只获取新内容")) {
        new_only->setEnabled(may_harvest);
        new_only->setToolTip(
            "从最新的内容读起，读到本地备份中已有的内容为止；列表显示整个本地备份");
    }
    workers_.run(
        dashboard, [cancel = side_requests_] { return get_hitokoto(cancel); },
        [](Dashboard& shown, const Quote& quote) {
            shown.set_quote(qt(quote.hitokoto), qt(quote.from));
        });
    return dashboard;
}

void MainWindow::search_backup(const QString& query) {
    const auto file = shown_archive();
    if (!file) return;
    // The results replace the page that asked, unless another page or a later search came first.
    const int search = ++searches_;
    workers_.run(
        content_,
        [file = *file, words = query.toStdString()]() -> std::optional<BackupMatches> {
            try {
                BackupMatches matches = find_in_backup(file, words);
                log("搜索“" + words + "”：找到 " + std::to_string(matches.messages.size()) + " 条",
                    "SUCCESS");
                return matches;
            } catch (const std::exception& error) {
                log(error.what(), "ERROR");
                return std::nullopt;
            }
        },
        [this, search, query](QWidget& asking, std::optional<BackupMatches> matches) {
            // An empty result means the search failed and was logged; a search without matches
            // still has a value and opens an empty page.
            if (!matches || &asking != content_ || search != searches_) return;
            const ContentData snapshot = session_->content_store().snapshot();
            PaginatedContainer* page =
                make_search_page(std::move(*matches), view_environment(snapshot, view_services_));
            prepare_list(*page);
            // The field can be missing: if a harvest took the archive during the search,
            // prepare_list() found no archive to offer.
            if (page->search_field()) page->search_field()->setText(query);
            set_content(page);
        });
}

// Downloads the pictures of the current content on a worker, one run at a time. The job works on a
// snapshot, so later changes to the store do not reach it.
void MainWindow::save_all_pictures() {
    const ContentData data = session_->content_store().snapshot();
    if (pictures_running_ || !data.now_login_user || data.save_path.empty()) return;
    pictures_running_ = true;
    // A range of 0 to 0 shows a busy bar until the first progress gives a total.
    picture_progress_->setRange(0, 0);
    picture_progress_->setFormat("正在准备保存图片……");
    picture_progress_->show();
    QPointer<MainWindow> self(this);
    workers_.post([outbox = outbox_, self, cancel = side_requests_, data] {
        QString summary;
        try {
            const UserPtr& user = data.now_login_user;
            const auto archive =
                Archive::open(archive_path(native_path(data.save_path), user->uin),
                              Archive::Access::record, ArchiveAccount{user->uin, user->username});
            ArchivePictureIndex index(archive->db());
            PictureJobEvents events;
            // Called by the job, so it only posts; the widgets are touched on the GUI thread, if
            // the window still exists.
            events.progress = [outbox, self](const PictureProgress& progress) {
                outbox->post("picture_progress", [self, progress] {
                    if (self) self->show_picture_progress(progress);
                });
            };
            const PictureJobReport report = keep_pictures(
                pictures_to_keep(data), pictures_dir(data.save_path), index, events, cancel);
            summary = QStringLiteral("保存图片%1：新保存 %2 张，已有 %3 张，失败 %4 张")
                          .arg(report.cancelled ? "已取消" : "完成")
                          .arg(report.counts.saved)
                          .arg(report.counts.kept)
                          .arg(report.counts.failed);
            // The first failures by address and reason; the next run tries them all again.
            constexpr std::size_t kListed = 5;
            // With 8 failures the first 5 are listed and the rest become "另有 3 张"; with 5 or fewer
            // nothing is added.
            for (std::size_t i = 0; i < std::min(kListed, report.failures.size()); ++i) {
                // Both texts go into one arg() call, which fills the places in a single pass.
                // Chained calls would take a "%2" inside an address, such as the start of "%20",
                // for a place to fill.
                summary += QStringLiteral("；%1（%2）")
                               .arg(QString::fromStdString(report.failures[i].address),
                                    QString::fromStdString(report.failures[i].reason));
            }
            if (report.failures.size() > kListed) {
                summary += QStringLiteral("；另有 %1 张").arg(report.failures.size() - kListed);
            }
            log(summary.toStdString(), report.failures.empty() ? "SUCCESS" : "WARNING");
        } catch (const std::exception& error) {
            log(std::string("保存图片失败：") + error.what(), "ERROR");
        }
        // Stands after the catch so that a failed run also clears the flag and hides the bar;
        // otherwise no further run could start.
        outbox->post({}, [self] {
            if (!self) return;
            self->pictures_running_ = false;
            self->picture_progress_->hide();
            self->use_kept_pictures();
        });
    });
}

void MainWindow::show_picture_progress(const PictureProgress& progress) {
    // Progress delivered after the end of a run must not touch the hidden bar.
    if (!pictures_running_) return;
    picture_progress_->setRange(0, static_cast<int>(progress.total));
    picture_progress_->setValue(static_cast<int>(progress.done()));
    // The bytes are shown in units of 1024 * 1024 with one decimal: 1572864 bytes read "1.5 MB".
    picture_progress_->setFormat(
        QStringLiteral("保存图片 %1/%2 张，%3 MB")
            .arg(progress.done())
            .arg(progress.total)
            .arg(static_cast<double>(progress.bytes) / (1024 * 1024), 0, 'f', 1));
}

// Starts another harvest with the current login. With an expired login it leads to the login page
// instead, and it does nothing without a login or while a repeated harvest runs.
void MainWindow::harvest_again(HarvestMode mode) {
    if (login_expired_) {  // a harvest would fail: a new login first
        login_expired_ = false;
        brand_->show_logo();
        set_content(logins_->create_login_page());
        return;
    }
    if (!session_->logged_in() || reharvesting_) return;
    // The tabs keep showing the results at hand until the new harvest has ended well.
    kept_results_ = session_->content_store().snapshot();
    reharvesting_ = true;
    // Drops a dashboard left from an earlier run, which reharvest_ended() could otherwise take for
    // the new one.
    reharvest_dashboard_.reset();
    set_content(logins_->create_reharvest_page(mode));
    tabs_->mark_open(Route::GetContent);
}

// Decides between new and old results once a repeated harvest is over. Calls for a first harvest
// end at the first line, because reharvesting_ is false then.
void MainWindow::reharvest_ended(const HarvestOutcome& outcome) {
    if (!reharvesting_) return;
    reharvesting_ = false;
    archiving_->report();
    std::optional<DashboardData> fresh = std::move(reharvest_dashboard_);
    // Moving from an optional leaves it engaged, so it is emptied explicitly.
    reharvest_dashboard_.reset();
    // All three must hold: the harvest completed, nothing in it is incomplete, and
    // show_dashboard() has delivered its numbers. Only then are the kept results dropped; in every
    // other case they go back on show.
    if (outcome == HarvestOutcome::completed && !outcome.incomplete() && fresh) {
        kept_results_.reset();
        set_content(make_dashboard(*fresh));
        return;
    }
    // Remembered for the next dashboard, whose harvest button then asks for a new login.
    login_expired_ = outcome.session_expired;
    if (login_expired_) {
        log("重新获取未完成：登录已失效，仍显示上次的结果，请重新登录", "ERROR");
    } else {
        log(outcome.stopped_on_request ? "重新获取已停止，仍显示上次的结果"
                                       : "重新获取未完成，仍显示上次的结果",
            "ERROR");
    }
    set_content(make_dashboard(dashboard_data(shown_results())));
}

void MainWindow::explain_login_storage() {
    auto* box = new QMessageBox(QMessageBox::Information, "保存登录状态",
                                "为了账号安全，登录状态只保存在内存中，不会写入磁盘。\n关闭程序或退"
                                "出登录后，需要重新扫码登录。",
                                QMessageBox::Ok, this);
    // open() returns while the box is still on screen, so the box lives on the heap and deletes
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Tests on a worker whether results can be written. A returned text names the folder that failed
// and leads to the offer; no value leaves the status line alone.
void MainWindow::check_result_folder() {
    workers_.run(
        status_line_, [] { return unwritable_result_base(); },
        [this](StatusLine&, const std::optional<QString>& unwritable) {
            if (unwritable) offer_result_folder(*unwritable);
        });
}

void MainWindow::offer_result_folder(const QString& unwritable) {
    log(QStringLiteral("结果文件夹无法写入：%1，请选择另一个文件夹保存结果")
            .arg(unwritable)
            .toStdString(),
        "ERROR");
    // After the record, through the same queue, so that the record does not take the offer away.
    outbox_->post_to(QPointer<StatusLine>(status_line_), [this, unwritable](StatusLine& line) {
        line.offer_folder_choice(unwritable, [this] {
            // Without a folder chooser in the window's options the offer has no effect.
            if (!choose_folder_) return;
            // The answer may come after the window has gone, so the callback tests a guarded
            // pointer.
            choose_folder_(this, [self = QPointer<MainWindow>(this)](const QString& folder) {
                if (self) self->result_folder_chosen(folder);
            });
        });
    });
}

// Takes the chosen folder into use. One that is refused brings the offer back with its name, until
// a usable folder is chosen.
void MainWindow::result_folder_chosen(const QString& folder) {
    if (!use_result_folder(folder)) {
        offer_result_folder(folder);
        return;
    }
    log("结果将保存到：" + folder.toStdString(), "SUCCESS");
    // A login that could not make its folder makes it in the chosen one now.
    if (session_->logged_in()) {
        // The plain pointer to the store stays valid, because the destructor waits for the
        // workers.
        workers_.post([store = &session_->content_store()] { create_user_dir(*store); });
    }
}

void MainWindow::login_user_avatar(const QString& address) {
    brand_->show_avatar(address);
}

void MainWindow::login_user_name(const QString& name) {
    brand_->set_name(name);
}

void MainWindow::forget_login_user() {
    brand_->show_logo();
}

void MainWindow::harvest_progress(double fraction) {
    taskbar_->set_progress(fraction);
}

void MainWindow::store_message_count(const QString& key, std::int64_t count) {
    // Writing the settings waits for the disk, at times longer than a frame.
    workers_.post([key, count] {
        // Stored as qlonglong, whichever type std::int64_t is on the platform.
        store_client_value(key, QVariant::fromValue(static_cast<qlonglong>(count)));
    });
}

void MainWindow::clear_page() {
    // An empty widget takes the page's place, since content_ must always point to one.
    auto* empty = new QWidget;
    set_content(empty);
    taskbar_->clear();
}

// Receives the numbers of a finished harvest. After a first harvest they go on show; during a
// repeated one they are only put aside, and reharvest_ended() decides whether they replace the old
// results.
void MainWindow::show_dashboard(const DashboardData& data) {
    if (reharvesting_) {  // shown once the harvest has returned and proved complete
        reharvest_dashboard_ = data;
        return;
    }
    kept_results_.reset();
    login_expired_ = false;
    archiving_->report();
    use_kept_pictures();
    check_result_folder();
    // The turn that takes the progress page down and opens the tabs paints first; the dashboard
    // follows a frame later, unless another page came first.
    QTimer::singleShot(UiOutbox::kFrame, content_, [this, page = content_, data] {
        // Replaced pages are deleted late, so the timer can still fire for a page that is no
        // longer on show.
        if (content_ != page) return;
        set_content(make_dashboard(data));
        tabs_->mark_open(Route::GetContent);
    });
}

// Lets the image loader take pictures from disk where the archive knows a saved copy. The index is
// read on a worker and handed over complete; without a readable archive the loader stays as it is.
void MainWindow::use_kept_pictures() {
    const auto file = shown_archive();
    if (!file) return;
    QPointer<MainWindow> self(this);
    workers_.post(
        [outbox = outbox_, self, file = *file, save_path = session_->content_store().save_path()] {
            try {
                const auto archive = Archive::open(file, Archive::Access::read);
                auto kept = std::make_shared<const KeptPictures>(*archive, save_path);
                outbox->post({}, [self, kept] {
                    if (!self) return;
                    // The function shares ownership of the index, which therefore lives as long as
                    // the loader holds the function.
                    self->view_services_->images.set_local_copies(
                        [kept](const std::string& address) { return kept->path_of(address); });
                });
            } catch (const std::exception& error) {
                log(error.what(), "ERROR");
            }
        });
}

}  // namespace kelpmoor::ui
