// The main window: the brand panel and the tab column on the left, the content area on the right,
// the status line below. It owns the login session and the workers, navigates between pages and
// logs out; closing it cancels every login and harvest and waits for the workers.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/announcement_view.h"
#include "app/brand_panel.h"
#include "app/logout_dialog.h"
#include "app/result_folder.h"
#include "app/routes.h"
#include "app/status_line.h"
#include "app/tab_column.h"
#include "app/taskbar_progress.h"
#include "app/window_archiving.h"
#include "archive/picture_job.h"
#include "gui/ui_outbox.h"
#include "gui/worker_pool.h"
#include "login/login_controller.h"
#include "login/login_host.h"
#include "model/cancel_token.h"
#include "session/login_session.h"
#include "views/paginated_container.h"
#include "views/view_environment.h"

namespace kelpmoor::ui {

struct WindowOptions {
    std::chrono::milliseconds poll_interval{2000};
    FolderChooser choose_folder = choose_folder_in_dialog;
};

class MainWindow : public QWidget, public LoginHost {
    Q_OBJECT
  public:
    explicit MainWindow(WindowOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    void change_route(Route route);
    // The logout dialog's answer: "Yes" logs out, anything else only closes it.
    void handle_close(const QString& label);
    void logout();
    void unlock_tabs() override;
    // The page for "获取内容": the dashboard when a login is stored, else a new login page.
    QWidget* create_get_content_page();
    // Reads the archive at `path` off the UI thread and shows it as a harvest's results, as
    // "打开本地备份" does; a failure goes to the status line.
    void open_backup(const QString& path);

    LoginSession& session() { return *session_; }
    TabColumn* tabs() const { return tabs_; }
    BrandPanel* brand_panel() const { return brand_; }
    StatusLine* status_line() const { return status_line_; }
    // The bar of "保存全部图片"; hidden while no picture job runs.
    QProgressBar* picture_progress() const { return picture_progress_; }
    LogoutDialog* logout_dialog() const { return logout_dialog_; }
    AnnouncementView* announcement_view() const { return announcement_; }
    // The one control that the content area holds.
    QWidget* content() const { return content_; }

    // LoginHost
    void login_user_avatar(const QString& address) override;
    void login_user_name(const QString& name) override;
    void forget_login_user() override;
    void harvest_progress(double fraction) override;
    void store_message_count(const QString& key, std::int64_t count) override;
    void clear_page() override;
    void show_dashboard(const DashboardData& data) override;
    void reharvest_ended(const HarvestOutcome& outcome) override;

  private:
    void build_left_panel(QLayout* row);
    void build_content_area(QLayout* row);
    void set_content(QWidget* content);
    QWidget* make_dashboard(const DashboardData& data);
    // The dashboard of a harvest under way: a waiting line until its figures so far are summed
    // up off the UI thread.
    QWidget* provisional_dashboard();
    QWidget* list_page(Route route);
    // "重新获取内容", or "只获取新内容" in new_only mode.
    void harvest_again(HarvestMode mode = HarvestMode::full);
    // The results the tabs show: those of the last harvest that ended well.
    ContentData shown_results() const;
    void explain_login_storage();
    // A result folder that cannot be written is said on the status line, with the offer to
    // choose another; checked at start and at a harvest's end.
    void check_result_folder();
    void offer_result_folder(const QString& unwritable);
    void result_folder_chosen(const QString& folder);
    // Lists the archives of the result directory on the start page `page` once they are read.
    void offer_backups(QWidget* page);
    void show_backup(ContentData data, const DashboardData& shown);
    // Shows the items of the shown account's backup that match `query` as a list page.
    void search_backup(const QString& query);
    // The status line's folder offer, and the search and offline page when there is a backup.
    void prepare_list(PaginatedContainer& list);
    // The archive of the shown account, when there is one and no harvest is writing it.
    std::optional<std::filesystem::path> shown_archive() const;
    // Lets the picture loader show the pictures kept with the account's backup from disk.
    void use_kept_pictures();
    // "保存全部图片": keeps every picture of the shown account beside its backup, on a worker,
    // with the progress bar above the status line; closing the window cancels it.
    void save_all_pictures();
    void show_picture_progress(const PictureProgress& progress);

    std::shared_ptr<UiOutbox> outbox_ = UiOutbox::create();
    // Poll loops and harvests hold a thread for minutes, so work never queues behind them.
    WorkerPool workers_{32, outbox_};
    CancelToken side_requests_;  // quote and announcement; cancelled on close
    FolderChooser choose_folder_;
    std::unique_ptr<LoginSession> session_;
    std::unique_ptr<WindowArchiving> archiving_;
    std::unique_ptr<LoginController> logins_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    // Every page holds them too, so they last as long as the last page, whenever it goes.
    std::shared_ptr<ViewServices> view_services_ = std::make_shared<ViewServices>();
    BrandPanel* brand_ = nullptr;
    TabColumn* tabs_ = nullptr;
    QFrame* content_area_ = nullptr;
    QWidget* content_ = nullptr;
    AnnouncementView* announcement_ = nullptr;
    StatusLine* status_line_ = nullptr;
    QProgressBar* picture_progress_ = nullptr;
    bool pictures_running_ = false;
    int searches_ = 0;  // the searches started, so that only the last one is shown
    LogoutDialog* logout_dialog_ = nullptr;
    // A re-harvest keeps the earlier results shown until it has ended well; its dashboard waits
    // for that end.
    std::optional<ContentData> kept_results_;
    bool reharvesting_ = false;
    std::optional<DashboardData> reharvest_dashboard_;
    bool login_expired_ = false;  // the service refused the login: a new one is needed
};

}  // namespace kelpmoor::ui
