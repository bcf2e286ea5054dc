#include "app/pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/theme.h"

namespace kelpmoor::ui {
namespace {

struct ListPage {
    const char* title;
    std::size_t items;
};

ListPage describe(Route route, const ContentData& data) {
    switch (route) {
        case Route::User:
            return {"说说列表", data.user_says.size()};
        case Route::Leave:
            return {"留言列表", data.leaves.size()};
        case Route::Friends:
            return {"好友列表", data.friends.size()};
        case Route::Forward:
            return {"转发列表", data.forward.size()};
        case Route::Other:
            return {"其他列表", data.other.size()};
        default:
            return {"照片墙", data.all_messages.size()};
    }
}

}  // namespace

// A plain page with the list's title and size, until the list views are wired in.
QWidget* make_list_page(Route route, const ContentData& snapshot) {
    const ListPage page = describe(route, snapshot);
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    auto* title = new QLabel(QString::fromUtf8(page.title), widget);
    title->setFont(text_font(24, true));
    auto* size = new QLabel(QStringLiteral("共 %1 条").arg(page.items), widget);
    size->setFont(text_font(16));
    column->addWidget(title);
    column->addWidget(size);
    column->addStretch(1);
    return widget;
}

}  // namespace kelpmoor::ui
