// The window's harvests kept in the account's archive, against the simulator: a harvest writes
// it, "只获取新内容" then asks only for the new page and shows the whole archive, and an archive
// that cannot be written is said on the status line while the harvest is shown as usual.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_window.h"
#include "archive/archive_catalog.h"
#include "output/utf8_path.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"
#include "window_rig.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using kelpmoor::testing::kFeedPath;
using kelpmoor::testing::kHarvestTimeout;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

// A fresh working folder, where the window puts its results; made before the window.
struct WorkingFolder {
    WorkingFolder() { QDir::setCurrent(folder.path()); }
    QTemporaryDir folder;
};

// The shared rig in a fresh working folder.
struct Rig : WorkingFolder, testing::WindowRig {
    explicit Rig(std::size_t items, std::vector<sim::FaultRule> faults = {})
        : WindowRig(options(items, std::move(faults))) {}
    static sim::SimOptions options(std::size_t items, std::vector<sim::FaultRule> faults = {}) {
        sim::SimOptions options;
        options.latency = 0ms;
        options.feed_items = items;
        options.feed_clock_times = true;  // the same times however late the next harvest runs
        options.faults = std::move(faults);
        options.stall_for = 2s;
        return options;
    }

    // The feed requests of `count` items: 10 for the probe, 100 for a page.
    std::size_t requests(const std::string& count) const {
        std::size_t n = 0;
        for (const std::string& line : simulator.request_log()) {
            n += line.find(kFeedPath) != std::string::npos &&
                 line.find("&count=" + count + "&") != std::string::npos;
        }
        return n;
    }
    std::size_t listed() const {
        const ContentData data = store();
        return data.user_says.size() + data.leaves.size() + data.forward.size() + data.other.size();
    }
    std::filesystem::path archive() const {
        const ContentData data = store();
        return archive_path(native_path(data.save_path), data.now_login_user->uin);
    }
    std::int64_t archived() const {
        const auto opened = Archive::open(archive(), Archive::Access::read);
        return archive_overview(*opened).item_count;
    }
};

}  // namespace

class WindowArchiveTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { testing::use_own_settings("KelpmoorWindowArchiveTest"); }

    void harvests_write_the_archive_and_new_only_reads_what_it_lacks() {
        // The first harvest reads three pages; the new-only harvest's page then hangs a while.
        Rig rig(250, {{sim::Endpoint::feed_page, sim::Fault::stall, 4, 1}});
        QTest::mouseClick(rig.window->tabs()->button(Route::GetContent), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard() && rig.dashboard()->complete(), kHarvestTimeout);
        QCOMPARE(rig.archived(), 250);
        const std::size_t listed = rig.listed();
        QVERIFY(rig.dashboard()->search_field());
        QPushButton* new_only = rig.dashboard()->button("只获取新内容");
        QVERIFY(new_only && new_only->isEnabled());

        // Five new items on top: the count probe and the first page, then the whole archive is
        // shown.
        rig.simulator.add_items_on_top(5);
        const std::size_t pages = rig.requests("100");
        const std::size_t probes = rig.requests("10");
        QTest::mouseClick(new_only, Qt::LeftButton);
        QTRY_VERIFY(rig.requests("100") > pages);

        // While it writes the archive, the results at hand offer no search and no new harvest.
        QTest::mouseClick(rig.window->tabs()->button(Route::GetContent), Qt::LeftButton);
        QVERIFY(rig.dashboard());
        QVERIFY(!rig.dashboard()->search_field());
        QVERIFY(!rig.dashboard()->button("只获取新内容"));

        // The hung page is asked for again, and the harvest ends with the archive searchable.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.dashboard() && rig.dashboard()->search_field() && rig.dashboard()->complete(),
            kHarvestTimeout);
        QCOMPARE(rig.requests("100") - pages, std::size_t{2});
        QVERIFY(rig.requests("10") > probes);  // the count probe
        QCOMPARE(rig.archived(), 255);
        QCOMPARE(rig.listed(), listed + 5);
        QVERIFY(rig.window->status_line()->text().contains("获取成功"));
        QVERIFY(rig.dashboard()->button("只获取新内容"));
    }

    void an_archive_that_cannot_be_written_is_said_last() {
        Rig rig(120);
        // A folder where the archive's file belongs.
        QVERIFY(
            QDir().mkpath(QString("%1/%1_archive.sqlite").arg(Rig::options(0).login_uin.c_str())));
        QTest::mouseClick(rig.window->tabs()->button(Route::GetContent), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard() && rig.dashboard()->complete(), kHarvestTimeout);
        QVERIFY(rig.listed() > 0);
        QTRY_VERIFY(rig.window->status_line()->text().contains("本次获取的内容只保存在内存中"));
        QCOMPARE(rig.window->status_line()->colour_name(), QString("red"));
        QVERIFY(!rig.dashboard()->button("只获取新内容"));
        QVERIFY(!rig.dashboard()->search_field());
    }
};

QTEST_MAIN(WindowArchiveTest)
#include "window_archive_test.moc"
