// Builds the page of a list tab or the photo wall anew from a snapshot of the content store.
#pragma once

#include <QWidget>

#include "app/routes.h"
#include "model/content_store.h"
#include "views/view_environment.h"

namespace kelpmoor::ui {

// For the routes "User", "Leave", "Friends", "Forward", "Other" and "Pictures".
QWidget* make_list_page(Route route, const ContentData& snapshot,
                        const ViewEnvironment& environment);

}  // namespace kelpmoor::ui
