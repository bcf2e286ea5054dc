// What the result views share with the window: the picture loader, the picture saves, and the
// login's result directory and QQ number as they were when the view was built.
#pragma once

#include <string>

#include "model/content_store.h"

namespace kelpmoor {

class ImageLoader;
class PictureSaves;

struct ViewEnvironment {
    ImageLoader* images = nullptr;
    PictureSaves* saves = nullptr;
    std::string save_path;
    std::string login_uin;
};

inline ViewEnvironment view_environment(const ContentData& data, ImageLoader& images,
                                        PictureSaves& saves) {
    return {&images, &saves, data.save_path, data.now_login_user ? data.now_login_user->uin : ""};
}

}  // namespace kelpmoor
