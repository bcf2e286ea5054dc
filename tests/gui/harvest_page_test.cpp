// The window while a harvest runs and where its results go, against the simulator in this
// process: "停止获取", the dashboard of a harvest under way, and a result folder that cannot be
// written.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <set>

#include "app/client_storage.h"
#include "app/main_window.h"
#include "app/result_folder.h"
#include "login/login_page.h"
#include "model/cleaning.h"
#include "output/result_dir.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"
#include "window_rig.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using kelpmoor::testing::kFeedPath;
using kelpmoor::testing::kHarvestTimeout;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

// Well above the second a stop may take, well below the stalled page's own time-outs.
constexpr int kStopBound = 15000;

// The shared rig, and a feed whose third page hangs.
struct Rig : testing::WindowRig {
    using WindowRig::WindowRig;

    // The third feed page hangs until the harvest gives it up; the two before it arrive.
    static sim::SimOptions third_page_hangs() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        options.feed_items = 1500;
        options.faults = {{sim::Endpoint::feed_page, sim::Fault::stall, 3, 1}};
        return options;
    }
    bool third_page_asked() const {
        return simulator.feed_page_report().requested_offsets.contains(200);
    }
};

QString label_text(const QWidget* page, const char* name) {
    const auto* label = page ? page->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
}

}  // namespace

class HarvestPageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(testing::prepare_window_test("KelpmoorHarvestPageTest", results_));
    }

    // "停止获取" gives up the page that hangs and ends the harvest with the two pages it got,
    // marked as incomplete; the tabs then open its lists.
    void stop_ends_a_hanging_harvest() {
        Rig rig(Rig::third_page_hangs());
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.login_page() && rig.login_page()->in_progress_state(),
                                 kHarvestTimeout);
        QPushButton* stop = rig.login_page()->stop_button();
        QVERIFY(stop->isVisible());
        QCOMPARE(stop->text(), QString("停止获取"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.third_page_asked() && stop->isEnabled(), kHarvestTimeout);

        QElapsedTimer since_press;
        since_press.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!stop->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kStopBound);
        qInfo("stopped a hanging harvest in %lld ms", since_press.elapsed());

        QCOMPARE(label_text(rig.dashboard(), "incomplete_notice"),
                 QString("获取已停止，内容不完整"));
        const sim::FeedPageReport report = rig.simulator.feed_page_report();
        QCOMPARE(report.served_offsets, (std::set<std::size_t>{0, 100}));
        QCOMPARE(report.requested_offsets.size(), std::size_t{3});
        QVERIFY(!rig.store().all_messages.empty());
        QVERIFY(rig.store().loss.stopped_on_request);
        for (QPushButton* button : rig.window->tabs()->buttons()) QVERIFY(button->isEnabled());
        rig.press(Route::User);
        auto* list = qobject_cast<PaginatedContainer*>(rig.window->content());
        QVERIFY(list);
        QVERIFY(list->total_pages() > 0);
    }

    // A stop while the count is still asked for ends the harvest there: no page, no count kept.
    void stop_while_the_count_hangs() {
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        options.faults = {{sim::Endpoint::probe, sim::Fault::stall, 1, 1}};
        store_client_value("10001_message_count", QVariant());
        Rig rig(options);
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.login_page() && rig.login_page()->stop_button()->isEnabled() &&
                                     rig.simulator.request_count(kFeedPath) == 1,
                                 kHarvestTimeout);
        QTest::mouseClick(rig.login_page()->stop_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kStopBound);
        QCOMPARE(label_text(rig.dashboard(), "incomplete_notice"),
                 QString("获取已停止，内容不完整"));
        QVERIFY(rig.simulator.feed_page_report().requested_offsets.empty());
        QVERIFY(rig.store().all_messages.empty());
        QVERIFY(!client_value("10001_message_count").isValid());
    }

    // While the harvest waits because the service asked it to slow down, the status line says
    // so and for how long; "停止获取" ends the wait at once.
    void a_throttled_wait_is_said_and_a_stop_ends_it() {
        setenv("KELPMOOR_THROTTLE_WAITS_MS", "600000", 1);
        struct Unset {
            ~Unset() { unsetenv("KELPMOOR_THROTTLE_WAITS_MS"); }
        } unset;
        sim::SimOptions options;
        options.polls_before_outcome = 1;
        options.feed_items = 250;
        options.faults = {{sim::Endpoint::feed_page, sim::Fault::throttled, 2, 1}};
        Rig rig(options);
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.window->status_line()->text().endsWith(
                "[WARNING] 服务繁忙，要求放慢请求，600 秒后重试（服务回应错误码 "
                "-10001（使用人数过多））"),
            kHarvestTimeout);
        QVERIFY(rig.login_page() && rig.login_page()->stop_button()->isEnabled());
        QTest::mouseClick(rig.login_page()->stop_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kStopBound);
        QCOMPARE(label_text(rig.dashboard(), "incomplete_notice"),
                 QString("获取已停止，内容不完整"));
    }

    // "获取内容" during the harvest shows the figures of what it got so far, cleaned as its end
    // would, marked as provisional; the end replaces them with the final dashboard.
    void dashboard_during_the_harvest() {
        Rig rig(Rig::third_page_hangs());
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.third_page_asked(), kHarvestTimeout);
        QCOMPARE(rig.store().all_messages.size(), std::size_t{200});
        rig.press(Route::GetContent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
        QPointer<Dashboard> provisional = rig.dashboard();
        QCOMPARE(label_text(provisional, "provisional_note"),
                 QString("获取进行中，统计将在完成后更新"));
        QCOMPARE(label_text(provisional, "harvested_so_far"), QString("目前已获取 200 条内容"));
        ContentData so_far = rig.store();
        clean_content(so_far);
        const QStringList lines = provisional->interaction_lines();
        QCOMPARE(lines.at(1), QString("你发布了 %1 条说说").arg(so_far.user_says.size()));
        QCOMPARE(lines.at(2), QString("有 %1 条留言").arg(so_far.leaves.size()));
        QVERIFY(!so_far.user_says.empty());
        QVERIFY(!rig.window->tabs()->button(Route::User)->isEnabled());

        rig.window->session().stop_harvest(rig.window->session().current_ticket());
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard() && !provisional, kStopBound);
        QVERIFY(label_text(rig.dashboard(), "provisional_note").isEmpty());
        QCOMPARE(rig.dashboard()->interaction_lines().at(1), lines.at(1));
        QVERIFY(rig.window->tabs()->button(Route::User)->isEnabled());
    }

    // Started where nothing can be written, the window says so and offers another folder; the
    // folder chosen holds the next harvest's results and is used again at the next start.
    void unwritable_result_folder() {
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        int asked = 0;
        WindowOptions options{50ms};
        options.choose_folder = [&](QWidget*, std::function<void(const QString&)> answer) {
            ++asked;
            answer(chosen.path());
        };
        // Whatever fails, the next test starts where it did, with no folder chosen.
        struct Restore {
            QString working_dir = QDir::currentPath();
            ~Restore() {
                QDir::setCurrent(working_dir);
                choose_result_base({});
                store_client_value("result_base_folder", QVariant());
            }
        } restore;
        QVERIFY(QDir::setCurrent("/proc/self"));  // no one may create files here, not even root
        {
            Rig rig({}, options);
            StatusLine* line = rig.window->status_line();
            // The working folder as the system names it: /proc/{pid}.
            const QString unwritable = QDir::current().canonicalPath();
            QTRY_COMPARE(line->text().section("] - ", 1),
                         QString("[ERROR] 结果文件夹无法写入：%1，请选择另一个文件夹保存结果")
                             .arg(unwritable));
            QTRY_VERIFY(line->choose_link()->isVisible());
            emit line->choose_link()->linkActivated("choose");
            QCOMPARE(asked, 1);
            QTRY_VERIFY(
                line->text().endsWith(QString("[SUCCESS] 结果将保存到：%1").arg(chosen.path())));
            QVERIFY(!line->choose_link()->isVisible());
        }
        QCOMPARE(client_value("result_base_folder").toString(), chosen.path());
        choose_result_base({});
        {
            sim::SimOptions sim_options;
            sim_options.polls_before_outcome = 1;
            Rig rig(sim_options, options);
            rig.press(Route::GetContent);
            QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard(), kHarvestTimeout);
            QCOMPARE(rig.store().save_path, (chosen.path() + "/10001").toStdString());
            QVERIFY(!rig.window->status_line()->choose_link()->isVisible());
        }
        QCOMPARE(asked, 1);
    }

  private:
    QTemporaryDir results_;
};

QTEST_MAIN(HarvestPageTest)
#include "harvest_page_test.moc"
