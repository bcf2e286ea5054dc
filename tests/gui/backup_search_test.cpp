// The window's search of a local backup and the backup's offline page: a small recorded archive
// opened without a login, searched from a list page and from the results, the matches marked in
// the cards' plain text, and the pictures kept beside it shown and linked from disk.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "app/main_window.h"
#include "archive/harvest_recorder.h"
#include "archive/picture_offline_page.h"
#include "archive/picture_table.h"
#include "gui/remote_picture.h"
#include "views/dashboard.h"
#include "views/paginated_container.h"
#include "window_test_setup.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;

namespace {

constexpr const char* kUin = "24681357";
// Nobody listens there: a picture from this address shows only from its local copy.
constexpr const char* kKeptPicture = "http://127.0.0.1:9/kept/cat.png";

struct Item {
    std::string content;
    DateTime time;
    std::string comment;  // none when empty
    std::string picture;  // none when empty
};

// The archive's items in the feed's order; "生日" is in the first three (once in a comment only),
// the second holds text that would be markup if it were read as such, and the first is an own post
// that cleaning shows without its "测试号 ：" prefix.
const std::vector<Item>& items() {
    static const std::vector<Item> list = {
        {"测试号 ：去年的生日蛋糕", {2023, 6, 1, 8, 0}, "", ""},
        {"<b>生日</b> & 快乐\n  第二行", {2025, 1, 2, 9, 30}, "谢谢", ""},
        {"猫在睡觉", {2024, 3, 3, 21, 7}, "生日那天的猫", kKeptPicture},
        {"没有匹配的一条", {2026, 1, 1, 0, 0}, "", ""},
    };
    return list;
}

// Records the items as one complete harvest and keeps the picture of the third in `pictures/`.
void write_archive(const QString& folder) {
    const auto file = archive_path(folder.toStdString(), kUin);
    const ArchiveAccount account{kUin, "测试号"};
    {
        HarvestRecorder recorder(Archive::open(file, Archive::Access::record, account),
                                 HarvestMode::full);
        std::vector<ArchivedItem> page;
        for (const Item& item : items()) {
            auto message = std::make_shared<Message>();
            message->user = std::make_shared<const User>("13572468", "好友");
            message->time = item.time;
            message->content = item.content;
            if (!item.picture.empty()) message->images = item.picture;
            if (!item.comment.empty()) {
                message->comment = std::make_shared<const Comment>(
                    Comment{std::make_shared<const User>(kUin, "测试号"), item.time, item.comment});
            }
            page.push_back({message, item.content, ""});
        }
        recorder.record_page(page, DateTime{2026, 12, 18, 12, 0});
        recorder.finish(RecordedEnding::complete, 0);
    }
    QVERIFY(QDir(folder).mkdir(kPicturesFolderName));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(folder + "/pictures/cat.png"));
    const auto archive = Archive::open(file, Archive::Access::record);
    ArchivePictureIndex(archive->db()).keep(kKeptPicture, "cat.png");
}

// The texts of the cards a list page shows, each as plain text (a card's text, then its comment).
QStringList card_texts(const PaginatedContainer& page) {
    QStringList texts;
    for (const QLabel* label : page.content_area()->findChildren<QLabel*>()) {
        if (label->wordWrap()) {
            QTextDocument document;
            document.setHtml(label->text());
            texts << (label->textFormat() == Qt::RichText ? document.toPlainText() : label->text());
        }
    }
    return texts;
}

// The highlighted pieces of a rich-text label.
QStringList marked(const QLabel& label) {
    QStringList pieces;
    if (label.textFormat() != Qt::RichText) return pieces;
    QTextDocument document;
    document.setHtml(label.text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().background().style() != Qt::NoBrush) {
                pieces << it.fragment().text();
            }
        }
    }
    return pieces;
}

QAction* menu_action(const PaginatedContainer& page, const QString& text) {
    for (QAction* action : page.export_button()->menu()->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

PaginatedContainer* search(MainWindow& window, SearchField* field, const QString& query) {
    const QWidget* before = window.content();
    field->setText(query);
    QTest::keyClick(field, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return window.content() != before; }, 10000)) return nullptr;
    return qobject_cast<PaginatedContainer*>(window.content());
}

}  // namespace

class BackupSearchTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        testing::use_own_settings("KelpmoorBackupSearchTest");
        QVERIFY(folder_.isValid());
        write_archive(folder_.path());
        QVERIFY(!QTest::currentTestFailed());
    }

    void init() {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        window_->open_backup(
            QString::fromStdString(archive_path(folder_.path().toStdString(), kUin).string()));
        QTRY_VERIFY(qobject_cast<Dashboard*>(window_->content()));
    }

    void cleanup() { window_.reset(); }

    // Newest first, the two characters found in texts and in a comment, each place marked, and
    // the text around them shown as the plain text it is.
    void search_from_a_list_page_marks_the_matches() {
        window_->change_route(Route::Other);
        auto* list = qobject_cast<PaginatedContainer*>(window_->content());
        QVERIFY(list && list->search_field());

        PaginatedContainer* results = search(*window_, list->search_field(), "生日");
        QVERIFY(results);
        QCOMPARE(results->title(), QString("搜索结果"));
        QCOMPARE(results->search_field()->text(), QString("生日"));
        QCOMPARE(results->total_pages(), 2);
        QCOMPARE(card_texts(*results),
                 QStringList({"<b>生日</b> & 快乐\n  第二行", "谢谢", "猫在睡觉", "生日那天的猫"}));
        QStringList marks;
        for (const QLabel* label : results->content_area()->findChildren<QLabel*>()) {
            marks << marked(*label);
        }
        QCOMPARE(marks, QStringList({"生日", "生日"}));
        QVERIFY(window_->status_line()->text().contains("搜索“生日”：找到 3 条"));
        results->next_page();
        QCOMPARE(card_texts(*results), QStringList({"去年的生日蛋糕"}));
        marks.clear();
        for (const QLabel* label : results->content_area()->findChildren<QLabel*>()) {
            marks << marked(*label);
        }
        QCOMPARE(marks, QStringList({"生日"}));

        // One character, searched again from the results.
        PaginatedContainer* cats = search(*window_, results->search_field(), "猫");
        QVERIFY(cats);
        QCOMPARE(cats->total_pages(), 1);
        QCOMPARE(card_texts(*cats), QStringList({"猫在睡觉", "生日那天的猫"}));

        // Nothing found: an empty list page, and the status line says so.
        PaginatedContainer* none = search(*window_, cats->search_field(), "不存在的词");
        QVERIFY(none);
        QCOMPARE(none->total_pages(), 0);
        QVERIFY(window_->status_line()->text().contains("找到 0 条"));
    }

    // The dashboard's search shows the same page as a list's.
    void search_from_the_dashboard() {
        auto* dashboard = qobject_cast<Dashboard*>(window_->content());
        QVERIFY(dashboard->search_field());
        PaginatedContainer* results = search(*window_, dashboard->search_field(), "生日");
        QVERIFY(results);
        QCOMPARE(results->total_pages(), 2);
    }

    // "导出为离线网页" writes the results' page with the kept picture by its relative path; the
    // HTML export beside it still links the address.
    void offline_page_links_the_kept_picture() {
        auto* dashboard = qobject_cast<Dashboard*>(window_->content());
        PaginatedContainer* results = search(*window_, dashboard->search_field(), "猫");
        QVERIFY(results);
        QAction* offline = menu_action(*results, kOfflinePageMenuText);
        QVERIFY(offline);
        QVERIFY(menu_action(*results, "导出为HTML"));

        const QString written =
            folder_.filePath(QString("%1_搜索结果_data.offline.html").arg(kUin));
        offline->trigger();
        QTRY_VERIFY(QFile::exists(written));
        QFile page(written);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        QVERIFY(html.contains("pictures/cat.png"));
        QVERIFY(!html.contains(kKeptPicture));

        menu_action(*results, "导出为HTML")->trigger();
        const QString plain = folder_.filePath(QString("%1_搜索结果_data.html").arg(kUin));
        QTRY_VERIFY(QFile::exists(plain));
        QFile plain_page(plain);
        QVERIFY(plain_page.open(QIODevice::ReadOnly));
        QVERIFY(plain_page.readAll().contains(kKeptPicture));
    }

    // A kept picture shows from its file: its address leads nowhere.
    void kept_picture_shows_without_the_network() {
        auto* dashboard = qobject_cast<Dashboard*>(window_->content());
        PaginatedContainer* results = search(*window_, dashboard->search_field(), "猫");
        QVERIFY(results);
        RemotePicture* shown = nullptr;
        for (RemotePicture* picture : results->content_area()->findChildren<RemotePicture*>()) {
            if (picture->url() == kKeptPicture) shown = picture;
        }
        QVERIFY(shown);
        QTRY_VERIFY(shown->loaded() || shown->failed());
        QVERIFY(shown->loaded());
    }

  private:
    QTemporaryDir folder_;
    std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(BackupSearchTest)
#include "backup_search_test.moc"
