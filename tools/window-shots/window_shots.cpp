// Opens the window against a simulator in this process and saves a picture of each stage: the
// start page, the login page with its QR code, the harvest in progress and the dashboard (its top
// and, scrolled down, its activity chart), a list page and the photo wall, then a search of the
// local backup and the backup opened without a login. With a variant, only the dashboard, a list
// page and the photo wall, named window-VARIANT-*.png:
//   small      the smallest window with a twelve-character nickname
//   scaled     as the first pictures, for a run at 200 % (QT_SCALE_FACTOR=2)
//   failed     every picture fails to load
// Usage: kelpmoor-window-shots OUTPUT_DIR [small|scaled|failed]
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/backup_list.h"
#include "app/main_window.h"
#include "gui/remote_picture.h"
#include "gui/theme.h"
#include "login/login_page.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

// One picture: taken once `ready` holds and the window has settled, after `before` has run.
struct Stage {
    QString file;
    std::function<void()> before;
    std::function<bool()> ready;
};

// Walks through the stages on a timer of the running event loop; quits it at the end.
class ShotRunner : public QObject {
  public:
    ShotRunner(QWidget& window, QDir out, std::vector<Stage> stages)
        : window_(window), out_(std::move(out)), stages_(std::move(stages)) {
        connect(&timer_, &QTimer::timeout, this, &ShotRunner::check);
        timer_.start(20);
        deadline_ = QDeadlineTimer(kStageLimit);
    }
    bool succeeded() const { return succeeded_; }

  private:
    static constexpr std::chrono::seconds kStageLimit{120};
    static constexpr int kSettleMs = 500;

    void check() {
        if (next_ == stages_.size()) return;
        Stage& stage = stages_[next_];
        if (!started_) {
            started_ = true;
            if (stage.before) stage.before();
        }
        if (deadline_.hasExpired()) {
            std::fprintf(stderr, "timed out before %s\n", qPrintable(stage.file));
            succeeded_ = false;
            QCoreApplication::exit(1);
            return;
        }
        if (!stage.ready() || settling_) return;
        settling_ = true;
        QTimer::singleShot(kSettleMs, this, [this] { take(); });
    }

    void take() {
        // A stage without a file only waits for its moment.
        if (!stages_[next_].file.isEmpty()) {
            const QString path = out_.filePath(stages_[next_].file);
            const bool saved = window_.grab().save(path);
            std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
            succeeded_ = succeeded_ && saved;
        }
        settling_ = false;
        started_ = false;
        deadline_ = QDeadlineTimer(kStageLimit);
        if (++next_ == stages_.size()) QCoreApplication::exit(succeeded_ ? 0 : 1);
    }

    QWidget& window_;
    QDir out_;
    std::vector<Stage> stages_;
    QTimer timer_;
    QDeadlineTimer deadline_;
    std::size_t next_ = 0;
    bool started_ = false;
    bool settling_ = false;
    bool succeeded_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString variant = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (argc < 2 || !QStringList{"", "small", "scaled", "failed"}.contains(variant)) {
        std::fprintf(stderr, "usage: kelpmoor-window-shots OUTPUT_DIR [small|scaled|failed]\n");
        return 2;
    }
    QApplication::setOrganizationName("KelpmoorShots");
    QApplication::setApplicationName("KelpmoorShots");
    apply_theme(app);
    const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    QTemporaryDir results;
    QDir::setCurrent(results.path());

    sim::SimOptions options;
    options.feed_items = 2400;
    options.polls_before_outcome = 2;
    options.latency = 60ms;
    options.nickname = variant == "small" ? "海藻小镇里最会写长长名字" : "海藻与锚";
    options.login_uin = "20240601";
    options.feed_dated_now = true;  // every post in the past, as on a real account
    if (variant == "failed") options.faults = {{sim::Endpoint::picture, sim::Fault::status_500}};
    sim::Simulator simulator(options);
    simulator.start();
    set_service_root(simulator.root());

    int result = 1;
    {
        MainWindow window;
        if (variant == "small") window.resize(window.minimumSize());
        window.show();
        const auto login_page = [&] { return qobject_cast<LoginPage*>(window.content()); };
        const auto dashboard = [&] { return qobject_cast<Dashboard*>(window.content()); };
        // The list pages load their pictures after they show: give them a moment.
        constexpr qint64 kPicturesMs = 2500;
        QElapsedTimer shown;
        bool searched = false;
        bool opened = false;
        std::vector<Stage> stages = {
            {"window-start.png",
             {},
             [&] { return !window.announcement_view()->announcement().isEmpty(); }},
            {"window-login.png", [&] { window.tabs()->button(Route::GetContent)->click(); },
             [&] { return login_page() && login_page()->has_qr_picture(); }},
            {"window-harvest.png",
             {},
             [&] {
                 return login_page() && login_page()->in_progress_state() &&
                        login_page()->progress_bar()->value() > 300;
             }},
            {"window-dashboard.png",
             {},
             [&] {
                 if (!dashboard() || !dashboard()->complete() ||
                     dashboard()->quote_text().isEmpty())
                     return false;
                 if (variant == "failed") return true;
                 const auto pictures = dashboard()->findChildren<RemotePicture*>();
                 return std::all_of(
                     pictures.begin(), pictures.end(),
                     [](const RemotePicture* picture) { return picture->has_image(); });
             }},
            {"window-dashboard-chart.png",
             [&] {
                 auto* scroll =
                     dashboard()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
                 scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
             },
             [] { return true; }},
            {"window-list.png",
             [&] {
                 window.tabs()->button(Route::User)->click();
                 shown.start();
             },
             [&] { return shown.hasExpired(kPicturesMs); }},
            {"window-photo-wall.png",
             [&] {
                 window.tabs()->button(Route::Pictures)->click();
                 shown.start();
             },
             [&] { return shown.hasExpired(kPicturesMs); }},
            {"window-search.png",
             [&] {
                 // The harvest wrote the account's archive: its list pages search it.
                 window.tabs()->button(Route::User)->click();
                 shown.invalidate();
             },
             [&] {
                 // Searched from the list page, as a user would.
                 auto* list = qobject_cast<PaginatedContainer*>(window.content());
                 if (!searched && list && list->search_field()) {
                     searched = true;
                     list->search_field()->setText("生日");
                     emit list->search_field()->returnPressed();
                     return false;
                 }
                 if (!list || list->title() != "搜索结果") return false;
                 if (!shown.isValid()) shown.start();
                 return shown.hasExpired(kPicturesMs);
             }},
            {"window-backup.png", [&] { window.logout(); },
             [&] {
                 if (auto* list = window.content()->findChild<BackupList*>();
                     !opened && list && !list->buttons().empty()) {
                     opened = true;
                     list->buttons()[0]->click();
                     return false;
                 }
                 return dashboard() && dashboard()->complete() &&
                        dashboard()->findChild<QLabel*>("backup_note");
             }},
        };
        if (!variant.isEmpty()) {
            // The variants: the dashboard, a list page and the wall, under their own names.
            std::vector<Stage> chosen;
            for (Stage& stage : stages) {
                if (stage.file == "window-start.png" || stage.file == "window-harvest.png" ||
                    stage.file == "window-dashboard-chart.png" ||
                    stage.file == "window-search.png" || stage.file == "window-backup.png")
                    continue;
                if (stage.file == "window-login.png") {
                    stage.file.clear();
                } else {
                    stage.file.replace("window-", "window-" + variant + "-");
                }
                chosen.push_back(std::move(stage));
            }
            stages = std::move(chosen);
        }
        ShotRunner runner(window, out, std::move(stages));
        result = QApplication::exec();
    }
    set_service_root("");
    return result;
}
