// The paged card lists against the simulator: the pager, jumping, and the export menu.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "gui/image_loader.h"
#include "gui/remote_picture.h"
#include "log_capture.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "view_fixtures.h"
#include "views/image_menu.h"
#include "views/paginated_container.h"
#include "views/picture_saves.h"

using namespace kelpmoor;
using namespace kelpmoor::testing;

// One simulator and one set of view services serve all the tests here, while each test builds its
// own PaginatedContainer and reads the widgets it produced. QTest pairs a slot ending in _data
// with the slot of the same name and runs the latter once per row, so the column names in the two
// must match.
class ListViewTest : public QObject {
    Q_OBJECT

  private:
    // Declared ahead of services_, so it is also destroyed after it: members go in reverse order.
    sim::Simulator sim_;
    std::shared_ptr<ViewServices> services_;
    // Exports land in here. The directory and its files are removed together with the test object.
    QTemporaryDir dir_;

    // Usable from initTestCase on, since services_ is null before that. The account "10001" comes
    // back as the prefix of the exported file's name.
    ViewEnvironment environment() const { return {services_, dir_.path().toStdString(), "10001"}; }
    // Counts by object name because findChildren goes through all descendants, and a QLabel is a
    // QFrame too: counting frames alone would add the labels inside the cards.
    static int cards(const PaginatedContainer& view) {
        int count = 0;
        for (const QFrame* frame : view.content_area()->findChildren<QFrame*>()) {
            if (frame->objectName() == "card") ++count;
        }
        return count;
    }
    static bool shows_no_more_data(const PaginatedContainer& view) {
        for (const QLabel* label : view.content_area()->findChildren<QLabel*>()) {
            if (label->text() == "没有更多数据了") return true;
        }
        return false;
    }

  private slots:
    void initTestCase() {
        // The order matters: the simulator runs before its root is read, and the root is set
        // before the services exist, so they cannot be built against another address.
        sim_.start();
        set_service_root(sim_.root());
        services_ = std::make_shared<ViewServices>();
    }
    void cleanupTestCase() {
        // The services are let go before the violations are read, so the check comes after the
        // last use of the simulator by this class. It covers the requests of all the tests above,
        // not of one.
        services_.reset();
        QCOMPARE(sim_.violations(), std::vector<std::string>{});
        set_service_root("");
    }

    void pager_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("page_size");
        // The twenty combinations include an empty list, an exact fit (12 records, 4 a page), a
        // short last page (5 and 2) and a page larger than the list (1 and 8).
        for (int records : {0, 1, 5, 12}) {
            for (int page_size : {1, 2, 4, 5, 8}) {
                QTest::addRow("%d records, %d a page", records, page_size) << records << page_size;
            }
        }
    }
    // Walks every page with ">" and back with "<", checking the label, the buttons and the cards.
    void pager() {
        QFETCH(int, records);
        QFETCH(int, page_size);
        PaginatedContainer view(numbered_messages(records, sim_.root()), page_size, "说说列表",
                                environment());
        // Rounds up: 12 records at 5 a page give 11 / 5 + 1 = 3, and 5 at 5 give 4 / 5 + 1 = 1.
        // Zero needs its own case, because -1 / 5 is 0 in C++ and the formula would yield one
        // page.
        const int pages = records == 0 ? 0 : (records - 1) / page_size + 1;
        QCOMPARE(view.total_pages(), pages);
        // An empty list is still on page 1 while its total is 0, so the label reads "Page 1 of 0"
        // and, as 1 differs from 0, the next button is expected to be enabled.
        const auto expect_page = [&](int page) {
            QCOMPARE(view.current_page(), page);
            QCOMPARE(view.page_info()->text(), QString("Page %1 of %2").arg(page).arg(pages));
            QCOMPARE(view.prev_button()->isEnabled(), page != 1);
            QCOMPARE(view.next_button()->isEnabled(), page != pages);
            // What is left for this page, between 0 and page_size: with 12 records at 5 a page,
            // page 3 holds 12 - 10 = 2. At most 6 cards are expected at once, so the first page of
            // 12 records at 8 a page shows 6, not 8.
            const int on_page = std::max(0, std::min(page_size, records - (page - 1) * page_size));
            QCOMPARE(cards(view), std::min(on_page, 6));
            QCOMPARE(shows_no_more_data(view), on_page == 0);
        };
        expect_page(1);
        for (int page = 2; page <= pages; ++page) {
            QTest::mouseClick(view.next_button(), Qt::LeftButton);
            expect_page(page);
        }
        // Called directly, as a disabled button would swallow the click. The pager itself has to
        // stop at the last page, or at page 1 when there are no pages.
        view.next_page();
        expect_page(std::max(pages, 1));
        // Begins one below the last page, where the walk forward ended; with no page or a single
        // one the loop does not run.
        for (int page = pages - 1; page >= 1; --page) {
            QTest::mouseClick(view.prev_button(), Qt::LeftButton);
            expect_page(page);
        }
        view.previous_page();
        expect_page(1);
    }

    // PageUp/PageDown and Alt+Left/Right turn the pages, Ctrl+L goes to the jump field; the
    // page label keeps its width and the cards stay at the top.
    void keys_turn_pages_and_the_pager_holds_still() {
        // 23 records at 2 a page make 12 pages, so the page number grows from one digit to two and
        // the last page holds a single card.
        PaginatedContainer view(numbered_messages(23, sim_.root()), 2, "说说列表", environment());
        view.resize(900, 700);
        view.show();
        view.activateWindow();
        // Qt delivers shortcuts in the active window, so the key presses below would do nothing
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const QRect label = view.page_info()->geometry();
        // The steps build on each other: each expected page is counted from where the step before
        // left off, starting at page 1.
        const struct {
            QKeyCombination key;
            int page;
        } steps[] = {{Qt::Key_PageDown, 2},
                     {Qt::ALT | Qt::Key_Right, 3},
                     {Qt::Key_PageDown, 4},
                     {Qt::ALT | Qt::Key_Left, 3},
                     {Qt::Key_PageUp, 2}};
        for (const auto& step : steps) {
            QTest::keyClick(&view, step.key.key(), step.key.keyboardModifiers());
            QCOMPARE(view.current_page(), step.page);
            QCOMPARE(view.page_info()->geometry(), label);
        }
        // Starts from page 2, so ten calls reach page 12 and the last two must leave it there.
        for (int page = 0; page < 12; ++page) view.next_page();
        QCOMPARE(view.current_page(), 12);
        QCOMPARE(view.page_info()->geometry(), label);
        // The last page has one card and much free height, the case in which a layout would centre
        // or stretch the rows. The position settles in the event loop, hence the retry.
        const QWidget* rows = view.content_area()->layout()->itemAt(0)->widget();
        QTRY_COMPARE(rows->y(), view.content_area()->layout()->contentsMargins().top());

        QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(view.page_input()->hasFocus());
        QTest::keyClicks(view.page_input(), "5");
        QTest::keyClick(view.page_input(), Qt::Key_Return);
        QCOMPARE(view.current_page(), 5);
        for (const QPushButton* button :
             {view.prev_button(), view.next_button(), view.jump_button()}) {
            QCOMPARE(button->property("kind").toString(), "elevated");
        }
        QVERIFY(!view.prev_button()->toolTip().isEmpty());
        QVERIFY(!view.next_button()->toolTip().isEmpty());
    }

    void rows_hold_two_cards() {
        PaginatedContainer view(numbered_messages(12, sim_.root()), 5, "说说列表", environment());
        QList<int> row_sizes;
        const QLayout* rows = view.content_area()->layout()->itemAt(0)->widget()->layout();
        // Each row is a nested layout, not a widget. Its count includes spacers as well, so the 1
        // for the fifth card also says that nothing fills the empty half of the row.
        for (int i = 0; i < rows->count(); ++i) row_sizes << rows->itemAt(i)->layout()->count();
        QCOMPARE(row_sizes, (QList<int>{2, 2, 1}));
    }

    void cards_show_what_the_record_has() {
        std::vector<MessagePtr> messages = numbered_messages(2, sim_.root());
        messages[0] = changed(messages[0], [](Message& m) {
            m.comment = std::make_shared<const Comment>(Comment{nullptr, std::nullopt, "一条评论"});
        });
        // The path has no scheme or host, unlike the addresses the fixture builds from the
        // simulator's root. The card must cope with that and with a null user.
        messages[1] = changed(messages[1], [](Message& m) {
            m.images = "/pic/relative/m/0";
            m.user = nullptr;  // a feed item without an author
        });
        PaginatedContainer view(messages, 2, "留言列表", environment());
        // Two messages but one image menu: a record with an image text that is no full address
        // gets no button.
        QCOMPARE(view.content_area()->findChildren<ImageMenuButton*>().size(), 1);
        QStringList texts;
        for (const QLabel* label : view.content_area()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains("一条评论"));
        QVERIFY(texts.contains("好友0"));
        QCOMPARE(texts.count("2024-03-05 21:07:01"), 1);
        QCOMPARE(view.content_area()->findChildren<ImageMenuButton*>()[0]->toolTip(), "显示操作");

        PaginatedContainer users(numbered_users(1), 4, "好友列表", environment());
        texts.clear();
        for (const QLabel* label : users.content_area()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains("QQ: 20000"));
        QVERIFY(texts.contains(QString::fromStdString(sim_.root()) + "/20000/"));
    }

    // With room in the card a text takes the width it needs up to 300 px, so a short post stays on
    // one line and a long one wraps at 300 px, not at the narrow width a wrapping label picks.
    void texts_take_their_width_up_to_300_px() {
        const QString short_text = "看了一场电影，推荐！ #日常11#";
        // 11 characters eight times over are 88, which cannot fit on one line of 300 px at a
        // readable font size.
        const QString long_text = QString("春天来了，咖啡和蛋糕。").repeated(8);
        std::vector<MessagePtr> messages = numbered_messages(2, sim_.root());
        for (int i = 0; i < 2; ++i) {
            messages[i] = changed(messages[i], [&](Message& m) {
                m.content = (i == 0 ? short_text : long_text).toStdString();
                // Without a picture the text has the card's width to itself, which is the
                // condition for the 300 px rule.
                m.images = std::nullopt;
            });
        }
        PaginatedContainer view(messages, 2, "说说列表", environment());
        view.resize(1400, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Keyed by text, so labels with equal text replace one another; the two texts looked up
        // below are distinct.
        QMap<QString, const QLabel*> labels;
        for (const QLabel* label : view.content_area()->findChildren<QLabel*>()) {
            labels[label->text()] = label;
        }
        QVERIFY(labels.contains(short_text) && labels.contains(long_text));
        const QLabel* one_line = labels[short_text];
        // The height matches the wrapped height at this width, and the width covers the unwrapped
        // text. Only together do the two checks mean one line.
        QCOMPARE(one_line->height(), one_line->heightForWidth(one_line->width()));
        QVERIFY2(one_line->width() >= one_line->fontMetrics().horizontalAdvance(short_text),
                 qPrintable(QString::number(one_line->width())));
        QCOMPARE(labels[long_text]->width(), 300);
    }

    void pictures_of_a_new_page_load() {
        PaginatedContainer view(numbered_messages(4, sim_.root()), 2, "说说列表", environment());
        view.resize(1000, 900);
        view.show();
        view.next_page();
        // Taken right after the page turn, with no event loop in between: exactly four means that
        // the pictures of page 1 have already left the content area and are not waiting there for
        // deletion.
        const auto pictures = view.content_area()->findChildren<RemotePicture*>();
        QCOMPARE(pictures.size(), 4);  // two avatars, two pictures
        QStringList urls;
        for (const RemotePicture* picture : pictures) {
            QTRY_VERIFY(picture->loaded());
            urls << picture->url();
        }
        const QString root = QString::fromStdString(sim_.root());
        QVERIFY(urls.contains(root + "/pic/2/m/0"));
        QVERIFY(urls.contains(root + "/pic/3/m/0"));
    }

    void a_page_size_below_one_counts_as_one() {
        // A size of 0 would divide by zero in the page count. Taken as 1, it gives three pages of
        // one card.
        PaginatedContainer view(numbered_messages(3, sim_.root()), 0, "其他列表", environment());
        QCOMPARE(view.total_pages(), 3);
        QCOMPARE(cards(view), 1);
    }

    void jump_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");  // 0: refused, the page stays 1
        QTest::addRow("three") << 12 << "3" << 3;
        QTest::addRow("blanks around") << 12 << "  3 " << 3;
        QTest::addRow("full-width") << 12 << "３" << 3;
        // The parser takes more than plain digits: an underscore between digits, a leading plus,
        // surrounding blanks and full-width digits all count as a number.
        QTest::addRow("underscore") << 24 << "1_0" << 10;
        QTest::addRow("last") << 12 << "+12" << 12;
        QTest::addRow("zero") << 12 << "0" << 0;
        QTest::addRow("minus one") << 12 << "-1" << 0;
        QTest::addRow("past the end") << 12 << "13" << 0;
        QTest::addRow("letters") << 12 << "abc" << 0;
        QTest::addRow("empty") << 12 << "" << 0;
        // Page 1 is on display for an empty list, yet jumping to it is refused, since the valid
        // range 1 to 0 is empty.
        QTest::addRow("empty list") << 0 << "1" << 0;
        // Larger than a 64-bit integer holds, so it must be refused and not wrap round to some
        // valid page.
        QTest::addRow("huge") << 12 << "99999999999999999999" << 0;
    }
    void jump() {
        QFETCH(int, records);
        QFETCH(QString, text);
        QFETCH(int, page);
        // One record a page makes the number of pages equal to the number of records, which the
        // label check below relies on.
        PaginatedContainer view(numbered_messages(records, ""), 1, "说说列表", environment());
        // Starts after the view is built, so it holds just what the jump itself logs.
        fixtures::LogCapture log;
        view.page_input()->setText(text);
        QTest::mouseClick(view.jump_button(), Qt::LeftButton);
        QCOMPARE(view.current_page(), page == 0 ? 1 : page);
        // The typed text stays in the field whether the jump was accepted or refused.
        QCOMPARE(view.page_input()->text(), text);
        QCOMPARE(view.page_info()->text(),
                 QString("Page %1 of %2").arg(page == 0 ? 1 : page).arg(records));
        const auto records_logged = log.records();
        if (page == 0) {
            QCOMPARE(records_logged.size(), size_t(1));
            QCOMPARE(records_logged[0].message, std::string("请输入有效的页码。"));
            QCOMPARE(records_logged[0].level, std::string("ERROR"));
        } else {
            QVERIFY(records_logged.empty());
        }
    }

    void export_menu_data() {
        QTest::addColumn<bool>("users");
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("items");
        const QStringList three{"导出为JSON", "导出为Excel", "导出为Markdown"};
        QTest::addRow("users") << true << 3 << three;
        // HTML is the one format that depends on the content: it needs messages and at least one
        // of them.
        QTest::addRow("messages") << false << 3 << (three + QStringList{"导出为HTML"});
        QTest::addRow("no messages") << false << 0 << three;
    }
    void export_menu() {
        QFETCH(bool, users);
        QFETCH(int, records);
        QFETCH(QStringList, items);
        ExportList list = users ? ExportList(numbered_users(records))
                                : ExportList(numbered_messages(records, sim_.root()));
        PaginatedContainer view(list, 2, "好友列表", environment());
        QCOMPARE(view.export_button()->toolTip(), "导出为");
        QVERIFY(!view.export_button()->icon().isNull());
        QStringList texts;
        for (const QAction* action : view.export_button()->menu()->actions()) {
            texts << action->text();
        }
        // Compares the order too. The export test below picks its action by index and needs JSON
        // to come first.
        QCOMPARE(texts, items);
    }

    void export_from_the_menu_writes_the_whole_list() {
        PaginatedContainer view(numbered_messages(7, sim_.root()), 2, "说说列表", environment());
        fixtures::LogCapture log;
        // The spy must exist before the trigger. wait() returns true for a signal that arrives
        // while it waits, so the export has to finish through the event loop and not inside
        // trigger().
        QSignalSpy finished(&view, &PaginatedContainer::export_finished);
        view.export_button()->menu()->actions()[0]->trigger();
        QVERIFY(finished.wait(10000));
        // Account, list title and "_data.json", joined by an underscore, inside the directory
        // given by environment().
        const QString path = dir_.filePath("10001_说说列表_data.json");
        QCOMPARE(finished[0][0].toString(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One "content" key per message: all 7 are written although the page on display holds 2.
        QCOMPARE(file.readAll().count("\"content\""), 7);
        QCOMPARE(log.records().size(), size_t(1));
        QCOMPARE(log.records()[0].message, "导出成功 请查看 " + path.toStdString());
    }
};

QTEST_MAIN(ListViewTest)
#include "list_view_test.moc"
