// Builds the page of a list tab or the photo wall anew from a snapshot of the content store.
#pragma once

#include <QWidget>

#include "app/routes.h"
#include "model/content_store.h"
#include "views/view_environment.h"

namespace kelpmoor::ui {

// For the routes "User", "Leave", "Friends", "Forward", "Other" and "Pictures"; made inside
// `parent`, where it is shown, so that it is styled once.
QWidget* make_list_page(Route route, const ContentData& snapshot,
                        const ViewEnvironment& environment, QWidget* parent);

}  // namespace kelpmoor::ui
