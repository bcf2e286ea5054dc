// Parts of the window on their own, under the offscreen platform: the status line fed from other
// threads, the dashboard's texts for absent values and a full ranking, and the close on SIGTERM.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <csignal>
#include <thread>

#include "app/status_line.h"
#include "app/termination_signals.h"
#include "gui/ui_outbox.h"
#include "model/harvest_end.h"
#include "model/log.h"
#include "views/dashboard.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;

// Qt Test runs each private slot as a test of its own, except status_line_data, which supplies the
// rows for status_line. Widgets are built straight from values set in the test, so no main window,
// login or simulator is involved. Checks that depend on queued work wait with QTRY_VERIFY, which
// keeps the event loop turning until the condition holds. Plain comparisons follow once that wait
// has passed.
class WindowPartsTest : public QObject {
    Q_OBJECT

  private slots:
    // SIGTERM and SIGHUP close the window as its close button does; afterwards the signals are
    // handled as before.
    void termination_signals_close_the_window() {
        // Each pass has its own window and its own TerminationSignals. At the end of a pass the
        // locals go in reverse order, so the signal object is gone before the window it was given.
        for (const int signal_number : {SIGTERM, SIGHUP}) {
            QWidget window;
            window.show();
            const TerminationSignals closing(window);
            QCOMPARE(std::raise(signal_number), 0);
            QTRY_VERIFY(!window.isVisible());
        }
    }

    // Runs status_line once per row, with the columns fetched by name. The last two rows fix the
    // fallback: an unknown level, or a known one in other letter case, is shown in blue.
    void status_line_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("colour");
        QTest::newRow("success") << "SUCCESS"
                                 << "green";
        QTest::newRow("error") << "ERROR"
                               << "red";
        QTest::newRow("debug") << "DEBUG"
                               << "yellow";
        QTest::newRow("info") << "INFO"
                              << "blue";
        QTest::newRow("other level") << "NOTICE"
                                     << "blue";
        QTest::newRow("case differs") << "success"
                                      << "blue";
    }

    // A record logged on another thread replaces the line, in its level's colour.
    void status_line() {
        QFETCH(QString, level);
        QFETCH(QString, colour);
        StatusLine line(UiOutbox::create());
        std::thread worker([&] {
            log("第一条");
            log("多行\n消息", level.toStdString());
        });
        // Both records are logged once the worker has ended, but the text is still waited for,
        // since it may change only when this thread's event loop runs. The second record must
        // replace the first, line break included.
        worker.join();
        QTRY_VERIFY(line.text().endsWith("] - [" + level + "] 多行\n消息"));
        QVERIFY(line.text().startsWith("["));
        // The opening bracket is at index 0, so 20 means that exactly 19 characters of time stand
        // before the closing one.
        QCOMPARE(line.text().indexOf("] - ["), 20);
        QCOMPARE(line.colour_name(), colour);
        QCOMPARE(line.font().pixelSize(), 12);
    }

    // Only the name is set, so the rest shows how defaults read. QStringList::value gives an empty
    // string for an index out of range, so a missing line fails the comparison instead of stopping
    // the program.
    void dashboard_without_posts_or_ranking() {
        DashboardData data;
        data.user_name = "小明";
        Dashboard dashboard(data, {});
        QTRY_VERIFY(dashboard.complete());
        const QStringList lines = dashboard.interaction_lines();
        QCOMPARE(lines.value(1), QString("你发布了 0 条说说"));
        QCOMPARE(lines.value(4), QString("最早的说说发布在 无 ，那个时候的你有这么多烦恼嘛"));
        QCOMPARE(lines.value(5), QString("和你交互最多的人是 @无 现在的她/他怎么样了呢"));
        QVERIFY(dashboard.ranking_rows().isEmpty());
        QCOMPARE(dashboard.avatar()->fallback_text(), QString("小明"));
        QVERIFY(!dashboard.avatar()->has_image());
        int absent = 0;
        for (const QLabel* label : dashboard.findChildren<QLabel*>())
            absent += label->text() == "无";
        QCOMPARE(absent, 2);  // the first post's time and text
        QVERIFY(!dashboard.findChild<QLabel*>("incomplete_notice"));
    }

    void dashboard_with_full_ranking() {
        DashboardData data;
        data.user_name = "小明";
        for (int i = 0; i < 10; ++i) {
            // Entry i has 20 - i interactions: the first row reads 20 and the tenth, with i = 9,
            // reads 11. Rows are numbered from 1.
            data.summary.ranking.push_back(
                {"好友" + std::to_string(i), std::to_string(10000 + i), 20 - i});
        }
        data.summary.top_name = "好友0";
        data.incomplete_warning = harvest_warning({.failed_pages = 3});
        data.unreadable_times = 2;
        Dashboard dashboard(data, {});
        QTRY_VERIFY(dashboard.complete());
        const QStringList rows = dashboard.ranking_rows();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.first(), QString("1. @好友0 交互20次"));
        QCOMPARE(rows.last(), QString("10. @好友9 交互11次"));
        QCOMPARE(dashboard.interaction_lines().value(5),
                 QString("和你交互最多的人是 @好友0 现在的她/他怎么样了呢"));
        QCOMPARE(dashboard.findChild<QLabel*>("incomplete_notice")->text(),
                 QString("获取完成，3 页获取失败，内容可能不完整"));
        QCOMPARE(dashboard.findChild<QLabel*>("unreadable_times_notice")->text(),
                 QString("2 条内容的时间无法识别，已按获取时间排序"));
    }
};

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
