// The photo wall and the picture actions against the simulator: the cells and their order, the
// loading of visible cells only, and copy, save and view on a picture.
#include "views/photo_wall.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/image_loader.h"
#include "gui/remote_picture.h"
#include "log_capture.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "view_fixtures.h"
#include "views/image_menu.h"
#include "views/photo_wall_model.h"
#include "views/photo_wall_view.h"
#include "views/picture_saves.h"

using namespace kelpmoor;
using namespace kelpmoor::testing;

namespace {

// Matches the visible label exactly and gives the first hit, or nullptr if the menu has no such
// entry. Callers trigger the result at once, so a label changed in the menu has to be changed in
// these tests too.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* candidate : menu->actions()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

// Searches all top-level widgets, because a dialog is a window of its own. Hidden ones are
// skipped, so a dialog that is closed but not yet deleted does not count.
QList<QDialog*> visible_dialogs() {
    QList<QDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible()) dialogs << dialog;
    }
    return dialogs;
}

// Each comparison adds 0 or 1, so this is the number of picture requests that reached the
// simulator. A picture asked for twice counts twice.
std::size_t picture_requests(const sim::Simulator& sim) {
    std::size_t count = 0;
    for (const std::string& line : sim.request_log()) count += line.starts_with("GET /pic/");
    return count;
}

// A simulator, a loader, saves and a result directory for one test.
struct Stage {
    // The service root is set through a free function and not per stage, so the destructor sets it
    // again; otherwise this simulator's address would stay in force for the next test.
    explicit Stage(sim::SimOptions options = {}) : sim(options) {
        sim.start();
        set_service_root(sim.root());
    }
    ~Stage() { set_service_root(""); }
    // Hands out the stage's own services, so a page or button built with it uses the same loader
    // and saves that the test watches through `images` and `saves`.
    ViewEnvironment environment(std::string save_path) {
        return {services, std::move(save_path), "10001"};
    }
    ViewEnvironment environment() { return environment(dir.path().toStdString()); }

    // Members are destroyed in reverse order, so the simulator outlives the stage's hold on the
    // services. Tests declare the stage before their pages and buttons for the same reason: the
    // widgets go first.
    sim::Simulator sim;
    std::shared_ptr<ViewServices> services = std::make_shared<ViewServices>();
    // These two references point into the object held by `services`, so they must be declared
    // after it: members are initialised in the order of declaration.
    ImageLoader& images = services->images;
    PictureSaves& saves = services->saves;
    QTemporaryDir dir;
};

}  // namespace

// Qt Test runs each private slot as a test, in order and in one process, so the clipboard and the
// service root carry over from one to the next. A slot ending in _data supplies the rows for the
// test of the same name.
class PhotoWallTest : public QObject {
    Q_OBJECT

  private slots:
    void cells_follow_the_store_order() {
        const std::string root = "http://127.0.0.1:9";
        // Messages 1 to 3 are changed so that they give no cell. Message 4 repeats the URL of
        // message 0 and still gets its own cell, and message 5 keeps its cell without a user. The
        // rows left are therefore messages 0, 4 and 5.
        std::vector<MessagePtr> messages = numbered_messages(6, root);
        messages[1] = changed(messages[1], [](Message& m) { m.images.reset(); });
        messages[2] = changed(messages[2], [](Message& m) { m.images = "/pic/relative/m/0"; });
        messages[3] = changed(messages[3], [](Message& m) { m.images = ""; });
        messages[4] = changed(messages[4], [&](Message& m) { m.images = messages[0]->images; });
        messages[5] = changed(messages[5], [](Message& m) { m.user = nullptr; });
        PhotoWallModel model(messages);
        // Checks the general rules of an item model, such as consistent indexes and parents, and
        // reports a breach as a failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QStringList urls;
        for (int row = 0; row < model.rowCount(); ++row) {
            urls << model.index(row).data(PhotoWallModel::UrlRole).toString();
        }
        const QString first = QString::fromStdString(*messages[0]->images);
        QCOMPARE(urls, (QStringList{first, first, QString::fromStdString(*messages[5]->images)}));
        // Row 2 is message 5. The fixture puts the message number in the seconds, hence 21:07:05.
        QCOMPARE(model.index(2).data(Qt::ToolTipRole).toString(), "显示操作");
        QCOMPARE(model.index(2).data(PhotoWallModel::TimeTextRole).toString(),
                 "2024-03-05 21:07:05");
    }

    void a_store_without_pictures_shows_the_empty_text() {
        ContentData data;
        data.all_messages = numbered_messages(3, "");
        data.all_messages[0] =
            changed(data.all_messages[0], [](Message& m) { m.images = "ftp-less/relative"; });
        // The default environment is enough for tests that look only at layout, menus and links,
        // so these run without a simulator.
        std::unique_ptr<QWidget> page(create_pictures_page(data, {}));
        QVERIFY(page->findChild<PhotoWallView*>() == nullptr);
        const auto labels = page->findChildren<QLabel*>();
        // The search covers all nested children, so any further label on the empty page would fail
        // this count.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), "暂无图片");
    }

    // Five columns at least; wider windows get more columns, no cell beyond 300 px.
    void cells_are_square_and_columns_follow_the_width() {
        ContentData data;
        data.all_messages = numbered_messages(40, "http://127.0.0.1:9");
        std::unique_ptr<QWidget> page(create_pictures_page(data, {}));
        page->resize(1000, 700);
        page->show();
        auto* wall = page->findChild<PhotoWallView*>();
        QCOMPARE(wall->columns(), 5);
        // Five columns have four gaps of 5 px, which makes the 20. A viewport of 1000 px would
        // give (1000 - 20) / 5 = 196 px a cell.
        QCOMPARE(wall->cell_side(), (wall->viewport()->width() - 20) / 5);
        // Index 5 is the first cell of the second row: at the left edge, one cell and one gap
        // down.
        const QRect sixth = wall->visualRect(wall->model()->index(5, 0));
        QCOMPARE(sixth.topLeft(), QPoint(0, wall->cell_side() + 5));
        QCOMPARE(sixth.width(), sixth.height());
        // Five cells of 300 px and four gaps take 1520 px, so the first widths lie near the change
        // to six columns. At a viewport of 1525 px, five columns would need (1525 - 20) / 5 = 301
        // px, over the limit; six need at most (1525 - 25) / 6 = 250 px.
        for (int width : {1530, 1531, 1800, 2400, 2600}) {
            page->resize(width, 700);
            const int columns = wall->columns();
            const int side = wall->cell_side();
            // There is one gap fewer than there are columns. Whole-pixel cells can leave a few
            // pixels over at the right, so the check below allows less than the full width.
            const int used = columns * side + (columns - 1) * 5;
            QVERIFY2(side <= 300, qPrintable(QString::number(width)));
            // One column fewer would need cells over 300 px.
            QVERIFY2(columns == 5 ||
                         (wall->viewport()->width() - (columns - 2) * 5) / (columns - 1) > 300,
                     qPrintable(QString::number(width)));
            QVERIFY(used <= wall->viewport()->width());
            // Goes from index to rectangle and back to the index, which shows that painting and
            // hit testing agree. The index after it must open the second row.
            const QRect last_in_run = wall->visualRect(wall->model()->index(columns - 1, 0));
            QCOMPARE(wall->indexAt(last_in_run.center()).row(), columns - 1);
            QCOMPARE(wall->visualRect(wall->model()->index(columns, 0)).top(), side + 5);
        }
        // The loop would also accept a wall that stays at five columns of 300 px, so growth needs
        // its own check, here at the last width of 2600.
        QVERIFY(wall->columns() > 5);
    }

    // Right click and Enter on the current cell open the same menu as a click.
    void right_click_and_enter_open_the_menu() {
        ContentData data;
        data.all_messages = numbered_messages(12, "http://127.0.0.1:9");
        std::unique_ptr<QWidget> page(create_pictures_page(data, {}));
        page->resize(1000, 700);
        page->show();
        auto* wall = page->findChild<PhotoWallView*>();
        const QPoint centre = wall->visualRect(wall->model()->index(3, 0)).center();
        // The event is built by hand and sent to the viewport, where an item view gets its mouse
        // and context events. `sendEvent` returns after delivery, so the menu must be there on the
        // next line.
        QContextMenuEvent right(QContextMenuEvent::Mouse, centre,
                                wall->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(wall->viewport(), &right);
        QMenu* menu = wall->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());
        action(menu, "复制图片链接")->trigger();
        menu->close();
        // Runs the pending deletion of the closed menu. Without it the next `findChild` could
        // return the old menu instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::fromStdString(*data.all_messages[3]->images));

        wall->setFocus();
        // The key event has no position, so the current cell decides which picture is meant. Cell
        // 7 differs from cell 3 above, so a link left on the clipboard cannot pass the check.
        wall->setCurrentIndex(wall->model()->index(7, 0));
        QTest::keyClick(wall, Qt::Key_Return);
        menu = wall->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());
        action(menu, "复制图片链接")->trigger();
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::fromStdString(*data.all_messages[7]->images));
    }

    void a_click_opens_the_menu_of_that_cell() {
        ContentData data;
        data.all_messages = numbered_messages(12, "http://127.0.0.1:9");
        std::unique_ptr<QWidget> page(create_pictures_page(data, {}));
        page->resize(1000, 700);
        page->show();
        auto* wall = page->findChild<PhotoWallView*>();
        // With five columns these cells lie in the first and the second row, so both the column
        // and the row of the click matter.
        for (int cell : {2, 7}) {
            const QPoint centre = wall->visualRect(wall->model()->index(cell, 0)).center();
            QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, centre);
            QMenu* menu = wall->findChild<QMenu*>();
            QVERIFY(menu && menu->isVisible());
            action(menu, "复制图片链接")->trigger();
            menu->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     QString::fromStdString(*data.all_messages[cell]->images));
        }
    }

    // Only cells in view ask for their pictures; scrolling away drops the waiting requests and
    // cancels the transfers that no cell wants any more.
    void only_visible_cells_load_and_scrolled_out_requests_are_dropped() {
        sim::SimOptions options;
        // Stalled pictures never finish, so the four transfers stay open and the counters hold
        // still while the test reads them.
        options.pictures_stall = true;
        Stage stage(options);
        ContentData data;
        data.all_messages = numbered_messages(2000, stage.sim.root());
        std::unique_ptr<QWidget> page(create_pictures_page(data, stage.environment()));
        page->resize(1020, 600);
        page->show();
        // Cells ask for their pictures when they are painted, so the window has to be exposed
        // before any request can be expected.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* wall = page->findChild<PhotoWallView*>();
        // An upper bound: five columns times the full rows in 600 px, plus two rows cut off at the
        // top and bottom. With cells of 200 px that is 5 * (3 + 2) = 25.
        const int visible = 5 * (600 / wall->cell_side() + 2);
        QTRY_COMPARE(stage.images.downloads_in_flight(), 4);
        QVERIFY(stage.images.downloads_queued() <= visible);

        // Scrolls 60 * 40 = 2400 px, about twelve rows of 200 px. If requests of cells gone from
        // view stayed queued, some 60 of them would break the bound checked after the loop.
        for (int step = 0; step < 60; ++step) {  // slow scrolling repaints only uncovered strips
            wall->verticalScrollBar()->setValue(wall->verticalScrollBar()->value() + 40);
            // Without this the steps would merge into a single repaint at the end, and the cells
            // in between would never ask for anything.
            QCoreApplication::sendPostedEvents();  // paints the strip the scroll uncovered
        }
        QVERIFY(stage.images.downloads_queued() <= visible);
        wall->verticalScrollBar()->setValue(wall->verticalScrollBar()->maximum());
        // The log is empty until the first request arrives, whatever the loader counts.
        const auto last_request = [&] {
            const std::vector<std::string> log = stage.sim.request_log();
            return log.empty() ? std::string() : log.back();
        };
        // The last cells hold pictures numbered 19xx. The stalled transfers cannot finish by
        // themselves, so such a request gets a place only when earlier ones are cancelled.
        QTRY_VERIFY(last_request().starts_with("GET /pic/19"));
        QTRY_COMPARE(stage.images.downloads_in_flight(), 4);
        QVERIFY(stage.images.downloads_queued() <= visible);
        QVERIFY(picture_requests(stage.sim) < 100);  // of 2,000 cells

        // A wall that goes lets go of every picture it waited for.
        page.reset();
        // The queue must be empty as soon as the page is destroyed, while cancelled transfers may
        // need the event loop to end, so only the next check waits.
        QCOMPARE(stage.images.downloads_queued(), 0);
        QTRY_COMPARE(stage.images.downloads_in_flight(), 0);
    }

    void visible_cells_show_their_pictures() {
        Stage stage;
        ContentData data;
        data.all_messages = numbered_messages(40, stage.sim.root());
        std::unique_ptr<QWidget> page(create_pictures_page(data, stage.environment()));
        page->resize(1020, 400);
        page->show();
        auto* wall = page->findChild<PhotoWallView*>();
        QTRY_VERIFY(
            !stage.images
                 .pixmap(wall->model()->index(0, 0).data(PhotoWallModel::UrlRole).toString())
                 .isNull());
        // Waits for both counters, since a queued picture has not reached the simulator yet and
        // the request count below would come out too low.
        QTRY_COMPARE(stage.images.downloads_in_flight() + stage.images.downloads_queued(), 0);
        const std::size_t requested = picture_requests(stage.sim);
        // From one to three rows of five cells, out of the 40 in the store.
        QVERIFY(requested >= 5 && requested <= 15);
        QVERIFY(stage.sim.violations().empty());
    }

    void copy_save_and_view_a_picture() {
        Stage stage;
        fixtures::LogCapture log;
        const MessagePtr message = numbered_message(9, stage.sim.root());
        ImageMenuButton button(message, stage.environment());
        QCOMPARE(button.toolTip(), "显示操作");
        button.show();
        // A click, a right click and Enter with the focus on the picture open the menu.
        const auto opens_menu = [&](const std::function<void()>& gesture) {
            gesture();
            QMenu* shown = button.findChild<QMenu*>();
            if (!shown || !shown->isVisible()) return false;
            shown->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return button.findChild<QMenu*>() == nullptr;
        };
        QVERIFY(opens_menu([&] { QTest::mouseClick(&button, Qt::LeftButton); }));
        QVERIFY(opens_menu([&] {
            QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    button.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&button, &right);
        }));
        // The key click below goes straight to the widget whatever its focus policy, so the policy
        // that lets a user reach the picture by Tab or click is checked on its own.
        QCOMPARE(button.focusPolicy(), Qt::StrongFocus);
        QVERIFY(opens_menu([&] { QTest::keyClick(&button, Qt::Key_Return); }));

        QMenu* menu = button.open_menu();
        QStringList texts;
        for (const QAction* item : menu->actions()) texts << item->text();
        QCOMPARE(texts, (QStringList{"复制图片链接", "保存图片", "查看大图"}));
        action(menu, "复制图片链接")->trigger();
        menu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(*message->images));

        // The spy has to exist before the save starts, because it records only signals emitted
        // after its creation.
        QSignalSpy saved(&stage.saves, &PictureSaves::finished);
        action(button.open_menu(), "保存图片")->trigger();
        QVERIFY(saved.wait(10000));
        // Message 9 gives second 09, and the colons of the time become underscores, as Windows
        // allows no colon in a file name.
        const QString path = stage.dir.filePath("2024-03-05 21_07_09.jpg");
        QVERIFY(QFile::exists(path));
        // A single record also proves that opening menus and copying the link logged nothing.
        QCOMPARE(log.records().size(), size_t(1));
        QCOMPARE(log.records()[0].message, "图片保存成功：" + path.toStdString());

        // Exactly one visible dialog in the second round shows both that the first is gone and
        // that a new one has opened.
        for (int time = 0; time < 2; ++time) {  // a new dialog for every request
            action(button.open_menu(), "查看大图")->trigger();
            const QList<QDialog*> dialogs = visible_dialogs();
            QCOMPARE(dialogs.size(), 1);
            QDialog* dialog = dialogs[0];
            QCOMPARE(dialog->windowTitle(), "查看大图");
            QVERIFY(!dialog->isModal());
            auto* picture = dialog->findChild<RemotePicture*>();
            QTRY_VERIFY(picture->loaded());
            QCOMPARE(picture->height(), 500);
            // The 240 by 180 picture is scaled to a height of 500 with its proportions kept: 240 *
            // 500 / 180 = 666, rounded down.
            QCOMPARE(picture->width(), 240 * 500 / 180);
            if (time == 0) {
                dialog->close();
            } else {  // Escape closes the big picture too
                QTest::keyClick(dialog, Qt::Key_Escape);
                QVERIFY(visible_dialogs().isEmpty());
            }
        }
        QVERIFY(stage.sim.violations().empty());
    }

    // A picture that could not be loaded says so, on a card and on the wall: "保存图片" on it
    // says why it cannot save, and a click tries it again.
    void failed_picture_state_and_retry() {
        // Faults are chosen by the order of picture requests: the card's load is 1 and fails, its
        // retry is 2 and passes, the wall's four loads are 3 to 6 and fail, and the wall's retry
        // passes. An extra request in between would shift all of this.
        sim::SimOptions options;
        // The card's first request fails, then the wall's four cells' first ones.
        options.faults = {{sim::Endpoint::picture, sim::Fault::status_500, 1, 1},
                          {sim::Endpoint::picture, sim::Fault::status_500, 3, 4}};
        Stage stage(options);
        fixtures::LogCapture log;
        ImageMenuButton button(numbered_message(9, stage.sim.root()), stage.environment());
        button.show();
        auto* picture = button.findChild<RemotePicture*>();
        QTRY_VERIFY(picture->failed());
        QVERIFY(!picture->loaded());
        QMenu* menu = button.open_menu();
        // Saving a failed picture must end in an error and leave the directory empty. It must not
        // ask for the picture either, as that would use up request 2, meant for the retry.
        action(menu, "保存图片")->trigger();
        menu->close();
        QCOMPARE(log.records().size(), size_t(1));
        QCOMPARE(log.records()[0].level, std::string("ERROR"));
        QCOMPARE(log.records()[0].message,
                 std::string("无法保存图片：图片加载失败，请先点击图片重试"));
        QCOMPARE(QDir(stage.dir.path()).entryList(QDir::Files).size(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // On a failed picture the click loads again instead of opening the menu.
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_VERIFY(picture->loaded());
        QVERIFY(!picture->failed());

        ContentData data;
        data.all_messages = numbered_messages(4, stage.sim.root());
        const QString url = QString::fromStdString(*data.all_messages[0]->images);
        // The wall shares the loader with the card, so the card's claims on it are released first.
        stage.images.release_all(picture);
        std::unique_ptr<QWidget> page(create_pictures_page(data, stage.environment()));
        page->resize(1000, 700);
        page->show();
        auto* wall = page->findChild<PhotoWallView*>();
        const QPoint centre = wall->visualRect(wall->model()->index(0, 0)).center();
        // The click counts as a retry only once the loader has marked this URL as failed, so the
        // test waits for that first.
        QTRY_VERIFY(stage.images.failed(url));
        QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, centre);
        QVERIFY(!wall->findChild<QMenu*>());
        QTRY_VERIFY(!stage.images.pixmap(url).isNull());
    }

    void save_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("save_path");
        QTest::addColumn<QString>("logged");  // "" nothing, "*" an error text
        // A 404 ends the save without a file and without a log record, unlike the other two rows,
        // which log an error.
        QTest::addRow("404 picture") << 404 << false << true << "";
        QTest::addRow("stalled service") << 200 << true << true << "*";
        QTest::addRow("no result directory")
            << 200 << false << false << "保存失败：结果目录尚未创建";
    }
    // The UI keeps running while a save waits, and nothing is written unless it succeeds.
    void save_outcomes() {
        QFETCH(int, status);
        QFETCH(bool, stall);
        QFETCH(bool, save_path);
        QFETCH(QString, logged);
        sim::SimOptions options;
        options.picture_status = status;
        options.pictures_stall = stall;
        Stage stage(options);
        // Short limits end the stalled save well within the ten seconds waited below. Even the
        // shorter one, 600 ms, leaves room for about 60 ticks of 10 ms, against the 20 required.
        stage.saves.set_limits({std::chrono::milliseconds(2000), std::chrono::milliseconds(600)});
        fixtures::LogCapture log;
        ImageMenuButton button(numbered_message(1, stage.sim.root()),
                               stage.environment(save_path ? stage.dir.path().toStdString() : ""));
        QMenu* menu = button.open_menu();
        QSignalSpy saved(&stage.saves, &PictureSaves::finished);
        // Declared before the timer, whose handler refers to it, so the counter outlives the
        // timer.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        action(menu, "保存图片")->trigger();
        // `wait` counts only signals emitted after it begins. Even a save refused at once must
        // therefore report through the event loop and not from within `trigger`.
        QVERIFY(saved.wait(10000));
        menu->close();
        // Only the stalled row lasts long enough for a tick count to mean anything; the others may
        // finish within a few ticks.
        if (stall) QVERIFY2(ticks > 20, "the event loop stood still during the save");
        QCOMPARE(QDir(stage.dir.path()).entryList(QDir::Files).size(), 0);
        const auto records = log.records();
        if (logged.isEmpty()) {
            QVERIFY(records.empty());
        } else {
            QCOMPARE(records.size(), size_t(1));
            QCOMPARE(records[0].level, std::string("ERROR"));
            // For "*" only the number of records and the level are checked, so the wording of that
            // error may change freely.
            if (logged != "*") QCOMPARE(QString::fromStdString(records[0].message), logged);
        }
    }
};

// Supplies `main` with the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(PhotoWallTest)
#include "photo_wall_test.moc"
