/*
 * Builds a page holding either the picture wall or a short notice, depending on whether the model
 * keeps any rows after filtering the messages.
 */
#include "views/photo_wall.h"

#include <QLabel>
#include <QVBoxLayout>

#include "views/photo_wall_model.h"
#include "views/photo_wall_view.h"

namespace kelpmoor {

QWidget* create_pictures_page(const ContentData& data, const ViewEnvironment& environment,
                              QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page is the model's parent because a view does not take ownership of its model; both go
    // with the page.
    auto* model = new PhotoWallModel(data.all_messages, page);
    if (model->rowCount() == 0) {
        layout->addWidget(new QLabel("暂无图片"), 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch();
    } else {
        layout->addWidget(new PhotoWallView(model, environment, page));
    }
    return page;
}

}  // namespace kelpmoor
