// view-shots: renders a list page, the photo wall and the big-picture dialog against the
// simulator and saves them as PNG files into the folder given on the command line.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QThread>
#include <QTimer>
#include <iostream>

#include "gui/image_loader.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/big_picture_dialog.h"
#include "views/paginated_container.h"
#include "views/photo_wall.h"
#include "views/picture_saves.h"

using namespace kelpmoor;

namespace {

const char* const kTexts[] = {
    "周末去海边走了走，风很大，浪也很大，拍了几张照片留个纪念。",
    "新学期开始了，给自己定个小目标：每天读书一小时。",
    "今天的晚霞特别好看，可惜手机拍不出万分之一。",
    "终于把阳台上的花养活了，记录一下。",
    "和老朋友吃了顿火锅，聊到很晚，很开心。",
    "搬家整理出来很多旧照片，翻着翻着就笑了。",
};

// Index i drives each field, so two runs build the same messages. The author's number and name
// both come from i % 4 and stay paired: i = 5 gives 20002 with the second name.
std::vector<MessagePtr> sample_messages(const std::string& root, int count) {
    std::vector<MessagePtr> messages;
    for (int i = 0; i < count; ++i) {
        auto author =
            std::make_shared<User>(std::to_string(20001 + i % 4),
                                   std::vector<std::string>{"小林", "阿青", "海风", "木木"}[i % 4]);
        Message message;
        message.user = author;
        message.type = "说说";
        message.time = DateTime{2024, 6, 15 - i / 3, 21 - i % 5, 7 + i, 9};
        message.content = kTexts[i % 6];
        // The number differs per message, so no two share a picture address; i = 3 gives
        // /pic/1003/m/0, the one the dialog shows later.
        message.images = root + "/pic/" + std::to_string(1000 + i) + "/m/0";
        if (i % 2 == 0) {
            message.comment = std::make_shared<const Comment>(
                Comment{nullptr, std::nullopt, "评论：真不错，下次带上我！"});
        }
        messages.push_back(std::make_shared<const Message>(std::move(message)));
    }
    return messages;
}

// Lets the loader finish what the shown widgets asked for.
void settle(const ImageLoader& images) {
    QElapsedTimer waited;
    waited.start();
    // Runs for at least about 500 ms, even with nothing queued yet, then until the loader is idle,
    // but gives up after about 15 s without reporting it. Downloads done at 200 ms still wait for
    // the 500; the sleep keeps the loop from spinning.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    } while (
        (images.downloads_in_flight() + images.downloads_queued() > 0 || waited.elapsed() < 500) &&
        waited.elapsed() < 15000);
    QApplication::processEvents();
}

// The file format follows from the path's suffix. A missing folder is not created; the save then
// fails and returns false.
bool save(QWidget& widget, const QString& path) {
    const bool saved = widget.grab().save(path);
    std::cout << (saved ? "saved " : "could not save ") << path.toStdString() << "\n";
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("docs");
    QFont font = QApplication::font();
    font.setFamilies({"Noto Sans CJK SC", font.family()});
    QApplication::setFont(font);

    // Declared before the widgets, so it is destroyed after the list and the wall, as are the
    // loader and the data.
    sim::Simulator sim;
    sim.start();
    set_service_root(sim.root());
    ImageLoader images;
    PictureSaves saves;
    ContentData data;
    // The list below takes the first 13 of these and the dialog takes index 3, so the count must
    // not drop below 13.
    data.all_messages = sample_messages(sim.root(), 60);
    data.save_path = "results";
    data.now_login_user = std::make_shared<User>("10001", "测试用户");
    const ViewEnvironment environment = view_environment(data, images, saves);

    bool ok = true;
    PaginatedContainer list(
        std::vector<MessagePtr>(data.all_messages.begin(), data.all_messages.begin() + 13), 4,
        "说说列表", environment);
    list.resize(1000, 1150);
    list.show();
    settle(images);
    // The save runs whatever ok already holds, so one failure still lets the later pictures be
    // taken and only changes the exit code.
    ok &= save(list, folder + "/list-view.png");

    std::unique_ptr<QWidget> wall(create_pictures_page(data, environment));
    wall->resize(1100, 760);
    wall->show();
    settle(images);
    ok &= save(*wall, folder + "/photo-wall.png");

    QDialog* dialog =
        get_big_img_dlg(QString::fromStdString(*data.all_messages[3]->images), &images, nullptr);
    // Shown without blocking: there is no exec() here, and settle() is what runs the event loop.
    dialog->show();
    settle(images);
    ok &= save(*dialog, folder + "/big-picture.png");
    dialog->close();
    return ok ? 0 : 1;
}
