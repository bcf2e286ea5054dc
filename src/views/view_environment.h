// What the result views share with the window: the services every view uses, held by each view
// so that they outlive them all, and the login's result directory and QQ number as they were
// when the view was built.
#pragma once

#include <memory>
#include <string>

#include "gui/image_loader.h"
#include "gui/worker_pool.h"
#include "model/content_store.h"
#include "views/picture_saves.h"

namespace kelpmoor {

// Made and destroyed on the UI thread.
struct ViewServices {
    ImageLoader images;
    PictureSaves saves;
    // The list exports, one at a time; a view may close while its export goes on.
    ui::WorkerPool exports{1};
};

struct ViewEnvironment {
    std::shared_ptr<ViewServices> services;  // null in views built without them
    std::string save_path;
    std::string login_uin;

    ImageLoader* images() const { return services ? &services->images : nullptr; }
    PictureSaves* saves() const { return services ? &services->saves : nullptr; }
};

inline ViewEnvironment view_environment(const ContentData& data,
                                        std::shared_ptr<ViewServices> services) {
    return {std::move(services), data.save_path,
            data.now_login_user ? data.now_login_user->uin : ""};
}

}  // namespace kelpmoor
