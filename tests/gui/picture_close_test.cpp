// Closing the window while "保存全部图片" waits on pictures that never come: the window goes at
// once, and the pictures folder and the archive hold only what was whole.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <set>

#include "app/main_window.h"
#include "archive/picture_addresses.h"
#include "archive/picture_lookup.h"
#include "output/utf8_path.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "time_scale.h"
#include "views/dashboard.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

class PictureCloseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(testing::prepare_window_test("KelpmoorPictureCloseTest", results_));
    }

    void closing_during_the_picture_save_ends_at_once() {
        sim::SimOptions options;
        options.latency = 0ms;
        options.feed_items = 40;
        options.pictures_stall = true;
        sim::Simulator simulator(options);
        simulator.start();
        set_service_root(simulator.root());

        auto window = std::make_unique<MainWindow>(WindowOptions{50ms});
        window->show();
        QTest::mouseClick(window->tabs()->button(Route::GetContent), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Dashboard*>(window->content()), 60000);
        auto* dashboard = qobject_cast<Dashboard*>(window->content());
        QTRY_VERIFY(dashboard->complete());
        const ContentData data = window->session().content_store().snapshot();

        // The save runs once the feed's first pictures have been asked for, and then hangs on them.
        std::set<std::string> paths;
        for (const std::string& address : pictures_to_keep(data)) {
            paths.insert(QUrl(QString::fromStdString(address)).path().toStdString());
        }
        const auto asked = [&] {
            std::size_t count = 0;
            for (const std::string& path : paths) count += simulator.request_count(path);
            return count;
        };
        QTest::mouseClick(dashboard->button("保存全部图片"), Qt::LeftButton);
        QVERIFY(window->picture_progress()->isVisible());
        QTRY_VERIFY(asked() > 0);

        QElapsedTimer closing;
        closing.start();
        window.reset();
        // The promise is a second; the bound leaves room for a loaded machine.
        QVERIFY2(closing.elapsed() < fixtures::scaled(3000),
                 qPrintable(QString("closed in %1 ms").arg(closing.elapsed())));

        // Whatever the folder holds is a whole picture the archive knows; nothing else is there.
        const std::string folder = pictures_dir(data.save_path);
        const auto archive =
            Archive::open(archive_path(native_path(data.save_path), data.now_login_user->uin),
                          Archive::Access::read);
        const KeptPictures kept(*archive, data.save_path);
        const QStringList files =
            QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(static_cast<std::size_t>(files.size()), kept.size());
        for (const QString& file : files) {
            QVERIFY2(!QImage(QString::fromStdString(folder) + "/" + file).isNull(),
                     qPrintable(file));
        }
        simulator.stop();
        set_service_root("");
    }

  private:
    QTemporaryDir results_;
};

QTEST_MAIN(PictureCloseTest)
#include "picture_close_test.moc"
