// The window with a local backup: the archive a harvest of the simulator wrote opens from the
// start page without a login and shows the same dashboard and lists as the harvest did.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/backup_list.h"
#include "app/main_window.h"
#include "login/login_page.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using kelpmoor::testing::kFeedPath;
using kelpmoor::testing::kHarvestTimeout;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

// What a shown result is: the dashboard's texts and every list of the store, item by item.
struct Shown {
    QStringList interaction;
    QStringList ranking;
    QString name;
    // In the order of the initialiser in shown(): user_says, leaves, forward, other, then the
    // friends; lists[0] is thus user_says.
    std::vector<std::vector<std::string>> lists;
};

// Flattens each message to content, time, user, images and comment, joined by "|", so that whole
// lists compare with ==. Absent content becomes "-" and so differs from empty content, while an
// absent user, image or comment leaves its place empty: a bare "hi" ends in three bars after its
// time.
std::vector<std::string> texts(const std::vector<MessagePtr>& messages) {
    std::vector<std::string> out;
    for (const MessagePtr& message : messages) {
        out.push_back(message->content.value_or("-") + "|" + time_text(message->time) + "|" +
                      (message->user ? message->user->uin : "") + "|" +
                      message->images.value_or("") + "|" +
                      (message->comment ? message->comment->content.value_or("") : ""));
    }
    return out;
}

// Call it only while a dashboard is the window's content, since the cast is used unchecked. The
// result holds copies, so it can be compared after the window is gone.
Shown shown(MainWindow& window) {
    auto* dashboard = qobject_cast<Dashboard*>(window.content());
    const ContentData data = window.session().content_store().snapshot();
    std::vector<std::string> friends;
    // Friends are reduced to their uin to fit the same list type; a difference in their names
    // would not show.
    for (const UserPtr& user : data.friends) friends.push_back(user->uin);
    return {dashboard->interaction_lines(),
            dashboard->ranking_rows(),
            dashboard->findChild<QLabel*>("dashboard_name")->text(),
            {texts(data.user_says), texts(data.leaves), texts(data.forward), texts(data.other),
             friends}};
}

}  // namespace

class BackupWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // When this check fails, Qt Test runs none of the test slots below.
    void initTestCase() {
        QVERIFY(testing::prepare_window_test("KelpmoorBackupWindowTest", results_));
    }

    void backup_opens_as_the_harvest_showed_it() {
        sim::SimOptions options;
        options.latency = 0ms;
        sim::Simulator simulator(options);
        simulator.start();
        set_service_root(simulator.root());

        // Declared outside the block, so that it outlives the first window and can be compared
        // with what the second one shows.
        Shown harvested;
        {
            MainWindow window(WindowOptions{50ms});
            window.show();
            QTest::mouseClick(window.tabs()->button(Route::GetContent), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Dashboard*>(window.content()), kHarvestTimeout);
            // The dashboard can appear before it is complete, so the texts are taken only after
            // this wait.
            QTRY_VERIFY(qobject_cast<Dashboard*>(window.content())->complete());
            harvested = shown(window);  // the harvest wrote the account's archive
        }
        // Two empty lists would compare equal and prove nothing; the search below also takes its
        // word from user_says[0].
        QVERIFY(!harvested.lists[0].empty());

        // No login from here on: the service is gone.
        simulator.stop();
        MainWindow window(WindowOptions{50ms});
        window.show();
        // Disabled until a result is open; the same button is checked again once the backup is
        // loaded.
        QVERIFY(!window.tabs()->button(Route::User)->isEnabled());
        QTest::mouseClick(window.tabs()->button(Route::GetContent), Qt::LeftButton);
        QTRY_VERIFY(window.content()->findChild<BackupList*>());
        auto* list = window.content()->findChild<BackupList*>();
        // One harvest of one account was made, so exactly one backup is offered.
        QCOMPARE(list->buttons().size(), std::size_t{1});
        QVERIFY(list->buttons()[0]->text().contains("完整"));
        QTest::mouseClick(list->buttons()[0], Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<Dashboard*>(window.content()));
        auto* dashboard = qobject_cast<Dashboard*>(window.content());
        QTRY_VERIFY(dashboard->complete());
        QVERIFY(
            dashboard->findChild<QLabel*>("backup_note")->text().startsWith("正在查看本地备份："));
        QVERIFY(window.tabs()->button(Route::User)->isEnabled());

        const Shown opened = shown(window);
        QCOMPARE(opened.interaction, harvested.interaction);
        QCOMPARE(opened.ranking, harvested.ranking);
        QCOMPARE(opened.name, harvested.name);
        // Compared as a whole: a failure tells that some item differs, not which one.
        QVERIFY(opened.lists == harvested.lists);

        // "保存全部图片" with the service gone: every picture fails, and the end says so.
        QTest::mouseClick(dashboard->button("保存全部图片"), Qt::LeftButton);
        // Checked without waiting, so the click itself has to show the progress before it returns.
        QVERIFY(window.picture_progress()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.status_line()->text().contains("保存图片完成"),
                                 kHarvestTimeout);
        QVERIFY(window.status_line()->text().contains("新保存 0 张"));
        // The word before the number keeps the match exact: "失败 10 张" does not contain "失败 0 张",
        // so only a count of zero fails here.
        QVERIFY(!window.status_line()->text().contains("失败 0 张"));
        QTRY_VERIFY(!window.picture_progress()->isVisible());

        // The search field finds an item by two characters of its text, shown as a list page.
        const QString word =
            QString::fromStdString(
                window.session().content_store().snapshot().user_says[0]->content.value_or(""))
                .left(2);
        QVERIFY(dashboard->search_field());
        dashboard->search_field()->setText(word);
        QTest::keyClick(dashboard->search_field(), Qt::Key_Return);
        // Waits until the results have replaced the dashboard as the window's content; the checks
        // after it use the new page.
        QTRY_VERIFY(qobject_cast<PaginatedContainer*>(window.content()));
        auto* results = qobject_cast<PaginatedContainer*>(window.content());
        QVERIFY(results->findChild<QLabel*>() != nullptr);
        QVERIFY(window.status_line()->text().contains("搜索“" + word + "”：找到"));
        // The line before matches any count, even zero, so zero is ruled out separately.
        QVERIFY(!window.status_line()->text().contains("找到 0 条"));
        set_service_root("");
    }

    void damaged_backup_goes_to_the_status_line() {
        QTemporaryDir dir;
        const QString path = dir.filePath("12345_archive.sqlite");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An SQLite file begins with a fixed text header, so 4096 times "x" cannot be read as a
        // database although the file exists and is not empty.
        file.write(QByteArray(4096, 'x'));
        file.close();
        MainWindow window;
        window.show();
        window.open_backup(path);
        QTRY_VERIFY(window.status_line()->text().contains(path));
        QCOMPARE(window.status_line()->colour_name(), QString("red"));
        // A backup that fails to open leaves the window without a result, so the list tab stays
        // disabled.
        QVERIFY(!window.tabs()->button(Route::User)->isEnabled());
    }

  private:
    // A member, so that the folder lasts through all slots; it is deleted with the test object.
    QTemporaryDir results_;
};

// Supplies main() with the QApplication that widgets need; the .moc is included because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BackupWindowTest)
#include "backup_window_test.moc"
