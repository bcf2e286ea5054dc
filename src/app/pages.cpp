/*
 * Maps a route to its page through one switch: each list case takes its own list from the snapshot
 * together with the matching title and builds a new paginated page inside the parent.
 */
#include "app/pages.h"

#include "views/paginated_container.h"
#include "views/photo_wall.h"

namespace kelpmoor::ui {

QWidget* make_list_page(Route route, const ContentData& snapshot,
                        const ViewEnvironment& environment, QWidget* parent) {
    switch (route) {
        case Route::User:
            return new PaginatedContainer(snapshot.user_says, 2, list_title::user_says, environment,
                                          parent);
        case Route::Leave:
            return new PaginatedContainer(snapshot.leaves, 1, list_title::leaves, environment,
                                          parent);
        case Route::Friends:
            return new PaginatedContainer(snapshot.friends, 4, list_title::friends, environment,
                                          parent);
        case Route::Forward:
            return new PaginatedContainer(snapshot.forward, 2, list_title::forward, environment,
                                          parent);
        case Route::Other:
            return new PaginatedContainer(snapshot.other, 2, list_title::other, environment,
                                          parent);
        // Pictures arrives here, and so would GetContent, Logout, Github or a route added to the
        // enum later, so a new list tab needs its own case above or it shows the pictures page.
        default:
            return create_pictures_page(snapshot, environment, parent);
    }
}

}  // namespace kelpmoor::ui
