// The real window under the offscreen platform, driven against the simulator in this process:
// the start page, a whole login and harvest, logout, competing login pages and the threads.
#include "app/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/client_storage.h"
#include "gui/name_label.h"
#include "log_capture.h"
#include "login/login_page.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "service/side_services.h"
#include "time_scale.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"
#include "views/photo_wall_view.h"
#include "window_rig.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using kelpmoor::testing::kFeedPath;
using kelpmoor::testing::kHarvestTimeout;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

using Rig = testing::WindowRig;

// One enabled tab that needs results is enough for true, so the negation says that all of those
// tabs are locked. Tabs that work without results are ignored.
bool result_tabs_enabled(const MainWindow& window) {
    for (const RouteInfo& info : kRoutes) {
        if (info.needs_results && window.tabs()->button(info.route)->isEnabled()) return true;
    }
    return false;
}

// The store size after one undisturbed login and harvest of the same feed.
std::size_t single_harvest_size(sim::SimOptions options) {
    // The options are a copy, so dropping the latency makes this run fast without changing the
    // caller's timing.
    options.latency = 0ms;
    Rig rig(options);
    rig.press(Route::GetContent);
    // Returns 0 when the dashboard does not appear in time. Callers check for more than 0 first,
    // or two failed harvests would compare as equal.
    if (!QTest::qWaitFor([&] { return rig.dashboard() != nullptr; }, kHarvestTimeout)) return 0;
    return rig.store().all_messages.size();
}

// Receives the addresses the window hands to the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public slots:
    // QDesktopServices finds the handler by its name through the meta-object, so this has to stay
    // a slot called "open" that takes a QUrl.
    void open(const QUrl& url) { opened << url.toString(); }

  public:
    QStringList opened;
};

// Not the opposite of result_tabs_enabled: this one looks at all the buttons, those that need no
// results included, and a bar that is partly open fails both this and the negation of the other.
bool every_tab_enabled(const MainWindow& window) {
    for (QPushButton* button : window.tabs()->buttons()) {
        if (!button->isEnabled()) return false;
    }
    return true;
}

}  // namespace

// Nearly every test sets its SimOptions first, builds a Rig of its own from them and then presses
// routes as a user would, so no login or store passes from one test to the next. Work that runs in
// the background is awaited with the QTRY macros, which keep the event loop turning; a plain
// QVERIFY or QCOMPARE marks what must already hold at that moment. Request counts on the simulator
// show what went over the wire, such as whether a login was repeated.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // A failure here makes QTest skip the tests, so none of them runs in an unprepared
        // environment.
        QVERIFY(testing::prepare_window_test("KelpmoorMainWindowTest", results_));
    }

    void start_state() {
        Rig rig;
        MainWindow& window = *rig.window;
        QCOMPARE(window.windowTitle(), QString("Kelpmoor v1.0.2 Powered by Orvanth"));
        QCOMPARE(window.minimumSize(), QSize(1200, 700));
        for (const RouteInfo& info : kRoutes) {
            // Before a harvest a tab is open exactly when it can work without results.
            QCOMPARE(window.tabs()->button(info.route)->isEnabled(), !info.needs_results);
            QCOMPARE(window.tabs()->button(info.route)->text(), QString::fromUtf8(info.label));
        }
        QCOMPARE(window.brand_panel()->name(), QString("Orvanth"));
        QCOMPARE(window.content(), static_cast<QWidget*>(window.announcement_view()));
        // The announcement is fetched in the background, so the first look is retried. The next
        // line then checks the rendered text, where the markup is gone.
        QTRY_VERIFY(window.announcement_view()->announcement().contains("欢迎使用"));
        QVERIFY(window.announcement_view()->toPlainText().contains("欢迎使用 Kelpmoor"));
        QTRY_VERIFY(window.status_line()->text().endsWith("] - [SUCCESS] 开始运行..."));
        QCOMPARE(window.status_line()->colour_name(), QString("green"));
    }

    void failed_announcement() {
        // A server that was started and stopped again yields an address in valid form at which
        // nothing answers, so the request fails quickly instead of hanging.
        sim::Simulator gone;
        gone.start();
        const std::string root = gone.root();
        gone.stop();
        // Set before the window is built, because this test has no Rig and the window starts its
        // own fetch of the announcement.
        set_service_root(root);
        MainWindow window;
        QTRY_COMPARE(window.announcement_view()->announcement(),
                     QString::fromUtf8(kAnnouncementFallback));
        set_service_root("");
    }

    // Outside text names local files and markup: the window reads none of them and shows the
    // text as it is. Read as markup, either would make Qt read /dev/zero until memory runs out.
    void hostile_nickname_and_announcement() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("seen.png");
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(picture));
        const QString nickname = R"(<img src="/dev/zero">)";
        sim::SimOptions options;
        options.nickname = nickname.toStdString();
        options.announcement = "# 公告\n\n![x](/dev/zero) ![y](" + picture.toStdString() +
                               ")\n\n[网页](https://example.com/a) [文件](/dev/zero)\n";
        Rig rig(options);
        MainWindow& window = *rig.window;
        AnnouncementView* view = window.announcement_view();
        QTRY_VERIFY(view->announcement().contains("/dev/zero"));
        // Painting forces the layout and with it the lookup of the images named in the text;
        // without it the document might not have asked for them yet.
        QVERIFY(!view->grab().isNull());
        for (const QString& name : {QString("/dev/zero"), picture}) {
            const QVariant shown = view->document()->resource(QTextDocument::ImageResource, name);
            QCOMPARE(shown.value<QImage>().size(), QSize(1, 1));
        }
        UrlCatcher browser;
        // Both schemes are caught, so a local path turned into a file address would show up in the
        // list as well, and not open a program on the machine running the test.
        QDesktopServices::setUrlHandler("https", &browser, "open");
        QDesktopServices::setUrlHandler("file", &browser, "open");
        emit view->anchorClicked(QUrl("https://example.com/a"));
        emit view->anchorClicked(QUrl("/dev/zero"));
        // The handlers are removed while the catcher is still alive, as it is a local object.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(browser.opened, QStringList{"https://example.com/a"});
        QCOMPARE(window.content(), static_cast<QWidget*>(view));
        // A QTextBrowser that follows a link itself sets its source. An empty source, with the
        // same page still shown, says that neither click navigated inside the view.
        QVERIFY(view->source().isEmpty());

        // The nickname arrives with the login, so the second half of the test needs a whole
        // harvest before the two places that show the name can be checked.
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QCOMPARE(window.brand_panel()->name(), nickname);
        QVERIFY(!window.brand_panel()->grab().isNull());
        auto* greeting = rig.dashboard()->findChild<QLabel*>("dashboard_name");
        QVERIFY(greeting);
        QCOMPARE(greeting->text(), nickname);
        QVERIFY(!rig.dashboard()->grab().isNull());
    }

    // A QR fetch that failed says so in the box, with nothing polled; "刷新二维码" is a new login
    // whose code is polled to the end.
    void failed_qr_fetch_then_refresh() {
        sim::SimOptions options;
        // With these counts the first fetch of the code is answered with status 500 and the second
        // one works, which the refresh below depends on.
        options.faults = {{sim::Endpoint::qr_fetch, sim::Fault::status_500, 1, 1}};
        Rig rig(options);
        rig.press(Route::GetContent);
        LoginPage* page = rig.login_page();
        QVERIFY(page);
        QTRY_COMPARE(page->qr_box_text(), QString(kQrFailedText));
        QVERIFY(page->refresh_button()->isEnabled());
        // Without a code there is nothing to ask about, so polling is locked while refreshing
        // stays possible.
        QVERIFY(!page->poll_button()->isEnabled());
        QCOMPARE(rig.simulator.request_count("/ptqrlogin"), std::size_t{0});

        QTest::mouseClick(page->refresh_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        // One failed fetch and one from the button: the page does not retry on its own after a
        // failure.
        QCOMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{2});
    }

    // After the code expired and its poll loop ended, the refreshed code is polled again.
    void refreshed_code_is_polled() {
        sim::SimOptions options;
        // The outcome holds for each code of this run, so the refreshed code expires too and no
        // login ever replaces the page.
        options.outcome = sim::QrOutcome::expired;
        options.polls_before_outcome = 1;
        Rig rig(options);
        rig.press(Route::GetContent);
        LoginPage* page = rig.login_page();
        QVERIFY(page);
        QTRY_VERIFY(page->status_text().contains("已失效"));
        // Read after the status says expired, when the first loop has ended. A later rise can then
        // only come from polling the new code.
        const std::size_t polls = rig.simulator.request_count("/ptqrlogin");
        QTest::mouseClick(page->refresh_button(), Qt::LeftButton);
        QTRY_COMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{2});
        QTRY_VERIFY(page->has_qr_picture());
        QTRY_VERIFY(rig.simulator.request_count("/ptqrlogin") > polls);
        QTRY_VERIFY(page->status_text().contains("已失效"));
        // Refreshing works within the page: it is still the same object, not a new login page.
        QCOMPARE(rig.login_page(), page);
    }

    // A confirmed scan whose nickname lookup fails ends in a Chinese message and a fresh code on
    // the login page; the next scan logs in.
    void nickname_failure_returns_a_fresh_code() {
        sim::SimOptions options;
        options.faults = {{sim::Endpoint::nickname, sim::Fault::garbage, 1, 1}};
        Rig rig(options);
        // Begins before the press, so that a message logged early in the login is not missed.
        const fixtures::LogCapture log;
        rig.press(Route::GetContent);
        QVERIFY(rig.login_page());
        // Nobody clicks here. The second fetch shows that the page asks for a new code by itself
        // after the failed lookup.
        QTRY_COMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{2});
        QTRY_VERIFY(log.has("ERROR", "登录未能完成：无法读取账号信息，请重新扫码登录。"));
        // The failed login must leave no half-applied account behind: the panel still shows the
        // name from the start page.
        QCOMPARE(rig.window->brand_panel()->name(), QString("Orvanth"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QCOMPARE(rig.window->brand_panel()->name(), QString("测试用户"));
    }

    // "重新获取内容" with the service gone keeps the results shown: the tabs stay usable during
    // the new harvest and show the earlier results after it failed.
    void failed_reharvest_keeps_the_results() {
        Rig rig;
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        // The dashboard goes on filling in after it appears, so the lines kept for the later
        // comparison are read once it is complete.
        QTRY_VERIFY(rig.dashboard()->complete());
        const QStringList lines = rig.dashboard()->interaction_lines();
        const std::size_t posts = rig.store().user_says.size();
        // With no posts the page counts below would be 0 before and after and would prove nothing.
        QVERIFY(posts > 0);
        const fixtures::LogCapture log;
        // From here on requests have nobody to answer them, so the harvest started by the next
        // click has to fail.
        rig.simulator.stop();
        QTest::mouseClick(rig.dashboard()->button("重新获取内容"), Qt::LeftButton);
        QVERIFY(rig.login_page());
        // The login page is showing again, yet the tabs are open, unlike during a first harvest.
        QVERIFY(every_tab_enabled(*rig.window));
        rig.press(Route::User);
        auto* list = qobject_cast<PaginatedContainer*>(rig.window->content());
        QVERIFY(list);
        // Rounds up at two cards a page: 5 posts give 6 / 2 = 3 pages, 4 posts give 5 / 2 = 2.
        QCOMPARE(list->total_pages(), static_cast<int>((posts + 1) / 2));
        // The list is on display when the harvest fails. The error in the log is the sign that the
        // window has dealt with the failure and can be checked.
        QTRY_VERIFY_WITH_TIMEOUT(log.has("ERROR", "重新获取未完成，仍显示上次的结果"),
                                 kHarvestTimeout);
        QVERIFY(rig.dashboard());
        QCOMPARE(rig.dashboard()->interaction_lines(), lines);
        rig.press(Route::User);
        list = qobject_cast<PaginatedContainer*>(rig.window->content());
        QCOMPARE(list->total_pages(), static_cast<int>((posts + 1) / 2));
    }

    void login_and_harvest_end_on_dashboard() {
        sim::SimOptions options;
        options.polls_before_outcome = 2;
        Rig rig(options);
        rig.press(Route::GetContent);
        // The code confirms after two polls, so on a slow machine the page may already have made
        // way for the dashboard when its picture is checked.
        QPointer<LoginPage> page = rig.login_page();
        QVERIFY(page);
        QCOMPARE(page->status_text(), QString(kWaitingStatus));
        QTRY_VERIFY(!page || page->has_qr_picture());
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);

        MainWindow& window = *rig.window;
        QVERIFY(every_tab_enabled(window));
        QCOMPARE(window.brand_panel()->name(), QString("测试用户"));
        // A copy taken at this moment, so later changes to the store do not move the numbers
        // compared below.
        const ContentData store = rig.store();
        QVERIFY(!store.user_says.empty());
        const QStringList lines = rig.dashboard()->interaction_lines();
        // value() gives an empty string for a missing index, so a dashboard with too few lines
        // fails the comparison instead of reading out of range.
        QCOMPARE(lines.value(1), QString("你发布了 %1 条说说").arg(store.user_says.size()));
        QCOMPARE(lines.value(2), QString("有 %1 条留言").arg(store.leaves.size()));
        QCOMPARE(lines.value(3), QString("有 %1 个人与你空间有过交互").arg(store.friends.size()));
        QTRY_VERIFY(rig.dashboard()->complete());
        QCOMPARE(rig.dashboard()->ranking_rows().size(),
                 static_cast<qsizetype>(store.most_interactive_user.size()));
        QTRY_VERIFY(rig.dashboard()->quote_text().startsWith("一言: "));
        QTRY_VERIFY(window.status_line()->text().contains("获取成功！"));
        // Text that is not a number converts to 0, so a missing or unreadable entry keeps failing
        // until the real count has been stored.
        QTRY_VERIFY(client_value("10001_message_count").toLongLong() > 0);
        QCOMPARE(rig.simulator.violations(), std::vector<std::string>{});

        // Each list tab opens its list as paged cards on page 1; the wall shows every picture.
        struct ListTab {
            Route route;
            const char* title;
            std::size_t size;
            int per_page;
        };
        for (const ListTab& tab : {ListTab{Route::User, "说说列表", store.user_says.size(), 2},
                                   ListTab{Route::Leave, "留言列表", store.leaves.size(), 1},
                                   ListTab{Route::Friends, "好友列表", store.friends.size(), 4},
                                   ListTab{Route::Forward, "转发列表", store.forward.size(), 2},
                                   ListTab{Route::Other, "其他列表", store.other.size(), 2}}) {
            rig.press(tab.route);
            auto* list = qobject_cast<PaginatedContainer*>(window.content());
            QVERIFY(list);
            QCOMPARE(list->title(), QString(tab.title));
            QCOMPARE(list->current_page(), 1);
            // The number of pages, rounded up: 5 friends at 4 a page give 4 / 4 + 1 = 2. An empty
            // list must say 0, which needs its own case because size - 1 would wrap round in an
            // unsigned type.
            QCOMPARE(list->total_pages(),
                     tab.size == 0 ? 0 : static_cast<int>((tab.size - 1) / tab.per_page + 1));
        }
        rig.press(Route::Pictures);
        auto* wall = window.content()->findChild<PhotoWallView*>();
        QVERIFY(wall);
        // The wall draws on all messages, not just the user's own posts, and takes those whose
        // image passes has_usable_image.
        const auto pictures = std::count_if(store.all_messages.begin(), store.all_messages.end(),
                                            [](const auto& m) { return has_usable_image(*m); });
        QCOMPARE(wall->model()->rowCount(), static_cast<int>(pictures));

        // "获取内容" again shows the dashboard again: no new login, no new harvest.
        const std::size_t feed_requests = rig.simulator.request_count(kFeedPath);
        rig.press(Route::GetContent);
        QVERIFY(rig.dashboard());
        // Still the single code of the first login: the press led back to the finished dashboard.
        QCOMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{1});
        QCOMPARE(rig.simulator.request_count(kFeedPath), feed_requests);

        // "空间网页版" opens the address held at the moment of the press.
        UrlCatcher browser;
        QDesktopServices::setUrlHandler("http", &browser, "open");
        const std::string changed = rig.simulator.root() + "/changed/";
        // Changed after the dashboard was built. A button that had kept the address from its
        // construction would open the old one.
        window.session().content_store().set_qzone_link(changed);
        QTest::mouseClick(rig.dashboard()->button("空间网页版"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(browser.opened, QStringList{QString::fromStdString(changed)});

        QTest::mouseClick(rig.dashboard()->button("保存登录状态"), Qt::LeftButton);
        // The click must return for this wait to run, so the box has to be shown without a nested
        // event loop of its own.
        QTRY_VERIFY(window.findChild<QMessageBox*>() &&
                    window.findChild<QMessageBox*>()->isVisible());
        QVERIFY(window.findChild<QMessageBox*>()->text().contains("内存"));
        window.findChild<QMessageBox*>()->close();

        // "重新获取内容" harvests the same login again; the tabs keep the results at hand open
        // while it runs.
        const std::size_t harvested = rig.store().all_messages.size();
        QTest::mouseClick(rig.dashboard()->button("重新获取内容"), Qt::LeftButton);
        QVERIFY(rig.login_page());
        QVERIFY(every_tab_enabled(window));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QVERIFY(every_tab_enabled(window));
        // The second harvest replaces the results. If it added to them, the count would be twice
        // as large.
        QCOMPARE(rig.store().all_messages.size(), harvested);
        // No second sign-in took place, while the next line shows that the feed itself was read
        // again.
        QCOMPARE(rig.simulator.request_count("/check_sig"), std::size_t{1});
        QVERIFY(rig.simulator.request_count(kFeedPath) > feed_requests);
    }

    // A twelve-character nickname at the smallest window: the names never run into the avatars,
    // the lists need no horizontal scroll bar, the checked tab follows every way of navigating and
    // each window shortcut does what its button does.
    void long_name_small_window_and_keyboard() {
        sim::SimOptions options;
        options.nickname = "海藻小镇里最会写长长名字";
        const QString nickname = QString::fromStdString(options.nickname);
        // Guards the fixture: the layout checks below are worth something only with a name of this
        // length.
        QCOMPARE(nickname.size(), 12);
        Rig rig(options);
        MainWindow& window = *rig.window;
        window.resize(window.minimumSize());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Confirms that the window really is at its smallest. A layout that demanded more room
        // would have pushed it larger and made the later checks easier to pass.
        QCOMPARE(window.size(), QSize(1200, 700));
        // The announcement belongs to no tab, so nothing is marked until the first navigation.
        QCOMPARE(window.tabs()->checked_button(), nullptr);
        const auto checked = [&](Route route) {
            return window.tabs()->checked_button() == window.tabs()->button(route);
        };
        const auto ctrl = [&](int number) {
            // Qt's digit keys are consecutive, so Key_0 + 3 is Key_3.
            QTest::keyClick(&window, static_cast<Qt::Key>(Qt::Key_0 + number), Qt::ControlModifier);
        };

        ctrl(1);
        QVERIFY(rig.login_page());
        QVERIFY(checked(Route::GetContent));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QVERIFY(checked(Route::GetContent));
        QTRY_VERIFY(rig.dashboard()->complete());

        // The name is whole or cut with the whole of it in the tooltip, and clear of the picture.
        // The name is whole or cut with the whole of it in the tooltip, and clear of the picture;
        // the text says what is wrong, empty when nothing is.
        const auto name_fault = [&](const NameLabel* name, const QWidget* picture) -> QString {
            // The name and the picture may have different parents, so both rectangles are mapped
            // to the window before they are compared.
            const QRect name_box(name->mapTo(&window, QPoint(0, 0)), name->size());
            const QRect picture_box(picture->mapTo(&window, QPoint(0, 0)), picture->size());
            const QStringList lines = name->shown_lines();
            const QString shown = lines.join(QString());
            const QString seen = QString("name %1,%2 %3x%4, picture %5,%6 %7x%8, lines \"%9\"")
                                     .arg(name_box.x())
                                     .arg(name_box.y())
                                     .arg(name_box.width())
                                     .arg(name_box.height())
                                     .arg(picture_box.x())
                                     .arg(picture_box.y())
                                     .arg(picture_box.width())
                                     .arg(picture_box.height())
                                     .arg(lines.join('|'));
            if (name_box.intersects(picture_box)) return "overlap: " + seen;
            if (name->text() != nickname) return "text: " + name->text();
            if (shown.isEmpty() || lines.size() > 2) return "lines: " + seen;
            // Two lines at a spacing of 16 px need at least 32 px of height; a lower label would
            // cut the second line although shown_lines() reports it.
            if (name->height() < lines.size() * name->fontMetrics().lineSpacing())
                return "height: " + seen;
            // If the lines joined together give the nickname, nothing was cut and the label must
            // not claim so. Otherwise it has to report the cut and carry the full name in its
            // tooltip.
            if (shown == nickname) return name->elided() ? "elided: " + seen : QString();
            return name->elided() && name->toolTip() == nickname ? QString() : "tooltip: " + seen;
        };
        const QString brand_fault =
            name_fault(window.brand_panel()->name_label(), window.brand_panel()->picture());
        QVERIFY2(brand_fault.isEmpty(), qPrintable(brand_fault));
        auto* greeting = rig.dashboard()->findChild<NameLabel*>("dashboard_name");
        QVERIFY(greeting);
        const QString greeting_fault = name_fault(greeting, rig.dashboard()->avatar());
        QVERIFY2(greeting_fault.isEmpty(), qPrintable(greeting_fault));
        // The first row keeps its 4/8 split, within a gap of the grid.
        const QWidget* interaction = rig.dashboard()->findChild<QWidget*>("interaction_info");
        const QWidget* greeting_card = greeting->parentWidget();
        // Twice a 4-column span falls short of an 8-column span by one gap. With columns of 90 px
        // and gaps of 16 px the spans are 408 and 832, and 832 - 816 = 16, inside the 20 px
        // allowed.
        QVERIFY2(
            std::abs(interaction->width() - 2 * greeting_card->width()) <= 20,
            qPrintable(QString("%1 %2").arg(greeting_card->width()).arg(interaction->width())));
        // Every line of the interaction card shows whole, once the wrapped lines are laid out.
        const auto lines_whole = [interaction] {
            const auto lines = interaction->findChildren<QLabel*>();
            return std::all_of(lines.begin(), lines.end(), [](const QLabel* line) {
                // A wrapped label lower than the height its width calls for would lose its last
                // line.
                return line->height() >= line->heightForWidth(line->width());
            });
        };
        QTRY_VERIFY(lines_whole());

        // Ctrl+2 … Ctrl+7 open the lists and the wall; none needs a horizontal scroll bar.
        const Route lists[] = {Route::User,    Route::Leave, Route::Friends,
                               Route::Forward, Route::Other, Route::Pictures};
        // The shortcut number is the index plus 2, so the array has to stay in shortcut order:
        // index 0 is Ctrl+2 and index 5 is Ctrl+7.
        for (int i = 0; i < 6; ++i) {
            ctrl(i + 2);
            QVERIFY(checked(lists[i]));
            QWidget* page = window.content();
            QVERIFY(page != rig.dashboard());
            // The new page is laid out in the event loop. Scroll bars read before that would show
            // the state before the layout.
            QCoreApplication::processEvents();
            for (const QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
                // The message looks the label up by the route's value, which needs kRoutes to be
                // in the order of the enum.
                QVERIFY2(!area->horizontalScrollBar()->isVisible(),
                         qPrintable(
                             QString::fromUtf8(kRoutes[static_cast<std::size_t>(lists[i])].label) +
                             QString(" viewport %1, over by %2")
                                 .arg(area->viewport()->width())
                                 .arg(area->horizontalScrollBar()->maximum())));
            }
            for (const QFrame* card : page->findChildren<QFrame*>("card")) {
                // A card squeezed below its minimum would cut its content without any scroll bar
                // to give it away.
                QVERIFY(card->width() >= card->minimumSizeHint().width());
            }
        }
        // The same mark has to follow a press on the tab as well as the shortcuts used so far.
        rig.press(Route::Leave);
        QVERIFY(checked(Route::Leave));

        // Ctrl+8 asks about the logout; "No" leaves the page and its mark as they were.
        ctrl(8);
        QTRY_VERIFY(window.logout_dialog()->isVisible());
        // Equal minimum and maximum sizes mean that the dialog cannot be resized.
        QVERIFY(window.logout_dialog()->minimumSize() == window.logout_dialog()->maximumSize());
        for (QPushButton* button : window.logout_dialog()->findChildren<QPushButton*>()) {
            if (button->text() == "No") QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(!window.logout_dialog()->isVisible());
        QVERIFY(checked(Route::Leave));

        // F5 on the dashboard is "重新获取内容".
        ctrl(1);
        QVERIFY(rig.dashboard());
        // Counted before the key press, so the rise checked below belongs to the harvest that F5
        // starts.
        const std::size_t feed_requests = rig.simulator.request_count(kFeedPath);
        QTest::keyClick(&window, Qt::Key_F5);
        QVERIFY(rig.login_page());
        QVERIFY(checked(Route::GetContent));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QVERIFY(rig.simulator.request_count(kFeedPath) > feed_requests);
        QVERIFY(checked(Route::GetContent));
    }

    void logout_dialog_no_and_yes() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        Rig rig(options);
        MainWindow& window = *rig.window;
        // The page on display before the dialog opens; after "No" it has to be the very same
        // widget.
        QWidget* shown = window.content();
        rig.press(Route::Logout);
        QTRY_VERIFY(window.logout_dialog()->isVisible());
        QVERIFY(window.logout_dialog()->isModal());
        QTest::mouseClick(window.logout_dialog()->no_button(), Qt::LeftButton);
        QVERIFY(!window.logout_dialog()->isVisible());
        QCOMPARE(window.content(), shown);

        // A full login and harvest first, so that "Yes" has an account, results and cookies to
        // clear.
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QVERIFY(!rig.store().all_messages.empty());
        rig.press(Route::Logout);
        QTRY_VERIFY(window.logout_dialog()->isVisible());
        QTest::mouseClick(window.logout_dialog()->yes_button(), Qt::LeftButton);
        QVERIFY(!window.logout_dialog()->isVisible());
        // No waiting here: the login page has to be in place by the time the click returns.
        QVERIFY(rig.login_page());
        QCOMPARE(window.brand_panel()->name(), QString("Orvanth"));
        QVERIFY(!result_tabs_enabled(window));
        QVERIFY(window.tabs()->button(Route::GetContent)->isEnabled());
        // Logging out stays possible even with nobody logged in.
        QVERIFY(window.tabs()->button(Route::Logout)->isEnabled());
        // A fresh copy of the store after the logout; messages, account and cookies all have to be
        // gone from the session.
        const ContentData store = rig.store();
        QVERIFY(store.all_messages.empty());
        QVERIFY(!store.now_login_user);
        QVERIFY(!window.session().session_store().user_cookies());
        // The new page fetches a code without a click, so the next user can scan at once.
        QTRY_VERIFY(rig.login_page()->has_qr_picture());
    }

    void get_content_twice_before_scanning() {
        sim::SimOptions options;
        // The code confirms only after several polls, which leaves time for the second press to
        // come before the first login completes.
        options.polls_before_outcome = 4;
        const std::size_t one_harvest = single_harvest_size(options);
        QVERIFY(one_harvest > 0);
        Rig rig(options);
        rig.press(Route::GetContent);
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        // One sign-in and one nickname lookup for two pages: the login of the first page was
        // dropped, and did not run on beside the second.
        QCOMPARE(rig.simulator.request_count("/check_sig"), std::size_t{1});
        QCOMPARE(rig.simulator.request_count("/api/qqnick"), std::size_t{1});
        QCOMPARE(rig.store().all_messages.size(), one_harvest);
    }

    void logout_during_harvest() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        // A long feed together with the latency set below keeps the harvest running long enough
        // for the logout to land in the middle of it.
        options.feed_items = 1500;
        const std::size_t one_harvest = single_harvest_size(options);
        QVERIFY(one_harvest > 0);
        options.latency = 40ms;
        Rig rig(options);
        MainWindow& window = *rig.window;
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.login_page() && rig.login_page()->in_progress_state(),
                                 kHarvestTimeout);
        // Several feed requests have gone out by now, so the logout interrupts a harvest that is
        // truly under way.
        QTRY_VERIFY_WITH_TIMEOUT(rig.simulator.request_count(kFeedPath) >= 3, kHarvestTimeout);
        rig.press(Route::Logout);
        QTRY_VERIFY(window.logout_dialog()->isVisible());
        QTest::mouseClick(window.logout_dialog()->yes_button(), Qt::LeftButton);
        // The page after the logout waits for a scan. One still in its progress state would belong
        // to the old harvest.
        QVERIFY(rig.login_page() && !rig.login_page()->in_progress_state());
        QVERIFY(!result_tabs_enabled(window));

        // The new page's own login runs to its end; the old harvest left nothing behind.
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        // One sign-in from before the logout and one from the new page. The equal store size below
        // then excludes any messages added by the interrupted harvest.
        QCOMPARE(rig.simulator.request_count("/check_sig"), std::size_t{2});
        QCOMPARE(rig.store().all_messages.size(), one_harvest);
        QVERIFY(every_tab_enabled(window));
    }

    void quote_service_fails() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        options.quote_fails = true;
        Rig rig(options);
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        // The failed request is covered by a built-in quote and its source. Both texts go into one
        // arg() call, which fills the places in a single pass, so a percent sign in the quote is
        // not taken for a place.
        QTRY_COMPARE(rig.dashboard()->quote_text(), QString("一言: %1\n出自: %2")
                                                        .arg(QString::fromUtf8(kFixedQuote),
                                                             QString::fromUtf8(kFixedQuoteSource)));
    }

    void update_status_completes_login() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        options.feed_items = 800;
        options.latency = 80ms;  // the harvest takes about a second
        // With the ten-minute option the page's own polling does not finish the login after its
        // first answer, so the click below is what completes it.
        Rig rig(options, WindowOptions{std::chrono::minutes(10)});
        rig.press(Route::GetContent);
        LoginPage* page = rig.login_page();
        QTRY_COMPARE(page->status_text(), QString("二维码状态：未失效"));
        QVERIFY(page->poll_button()->isEnabled());

        // The UI thread keeps turning while the button's poll completes the login and harvests: a
        // harvest on the UI thread would hold it for the whole second.
        QElapsedTimer since_tick;
        // The longest time between two ticks, in milliseconds. A blocked UI thread cannot deliver
        // the timer, so the length of the block shows up here as one large gap.
        qint64 longest_gap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this,
                [&] { longest_gap = std::max(longest_gap, since_tick.restart()); });
        // Started before the ticker, because restart() needs a running clock at the first tick.
        since_tick.start();
        ticker.start();
        QTest::mouseClick(page->poll_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.login_page() && rig.login_page()->in_progress_state(),
                                 kHarvestTimeout);
        QVERIFY(!result_tabs_enabled(*rig.window));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        ticker.stop();
        QVERIFY(every_tab_enabled(*rig.window));
        QCOMPARE(rig.simulator.request_count("/check_sig"), std::size_t{1});
        // Half a second is far above the 5 ms tick, which leaves room for a busy machine, yet
        // below the second or so that a harvest on this thread would take.
        QVERIFY2(longest_gap < 500,
                 qPrintable(QString("UI thread stalled %1 ms").arg(longest_gap)));
    }

    void close_during_harvest() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        // Enough items that the harvest is still far from its end when the window closes.
        options.feed_items = 3000;
        options.latency = 40ms;
        Rig rig(options);
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.simulator.request_count(kFeedPath) >= 3, kHarvestTimeout);
        QElapsedTimer closing;
        closing.start();
        rig.window->close();
        // Destroys the window, after which no harvest may be left running. Whatever the feed count
        // is at this point has to be final.
        rig.window.reset();
        qInfo("window closed during a harvest in %lld ms", closing.elapsed());
        const std::size_t after_close = rig.simulator.request_count(kFeedPath);
        rig.simulator.stop();  // every request that reached it is counted now
        QCOMPARE(rig.simulator.request_count(kFeedPath), after_close);
    }

    // A newer page does not wait for an older page's QR fetch that hangs.
    void new_page_while_the_qr_service_hangs() {
        sim::SimOptions options;
        // With these counts the first fetch hangs and the second is answered, so the new page can
        // succeed while the old request is still open.
        options.faults = {{sim::Endpoint::qr_fetch, sim::Fault::stall, 1, 1}};
        Rig rig(options);
        rig.press(Route::GetContent);
        // Waits until the hanging request has reached the simulator. Otherwise the second page's
        // fetch might come first and be the one that stalls.
        QTRY_COMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{1});
        rig.press(Route::GetContent);
        QTRY_VERIFY(rig.login_page()->has_qr_picture());
        QCOMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{2});
    }

    // Closing the window while the QR service hangs ends the fetch with the window, whether the
    // fetch had begun or its ticket was still being made.
    void close_while_the_qr_service_hangs() {
        sim::SimOptions options;
        // Given without counts, unlike in the test above: the fetch of the second page has to hang
        // as well.
        options.faults = {{sim::Endpoint::qr_fetch, sim::Fault::stall}};
        Rig rig(options);
        rig.press(Route::GetContent);
        QTRY_COMPARE(rig.simulator.request_count("/ptqrshow"), std::size_t{1});
        rig.press(Route::GetContent);  // a second page, its ticket made at any moment
        QElapsedTimer closing;
        closing.start();
        rig.window->close();
        rig.window.reset();
        // The limit is scaled by the test's time factor for slow machines. Closing has to break
        // off the hanging fetches, as waiting for an answer that does not come would exceed it.
        const auto bound = fixtures::scaled(1000ms);
        QVERIFY2(closing.elapsed() < bound.count(),
                 qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
    }

  private:
    // One directory for the whole run, prepared in initTestCase and removed with the test object
    // after the last test.
    QTemporaryDir results_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
