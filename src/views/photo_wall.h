// The page behind "照片墙": every picture of the harvest on one scrolling wall.
#pragma once

#include <QWidget>

#include "model/content_store.h"
#include "views/view_environment.h"

namespace kelpmoor {

// A new wall from `data.all_messages`, or the text "暂无图片" when no message has a picture.
QWidget* create_pictures_page(const ContentData& data, const ViewEnvironment& environment,
                              QWidget* parent = nullptr);

}  // namespace kelpmoor
