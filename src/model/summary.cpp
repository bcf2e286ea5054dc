/*
 * Reduces the store's lists to their sizes, the last own post and the first ranking entry;
 * whatever is absent keeps the default set in the header.
 */
#include "model/summary.h"

namespace kelpmoor {

Summary summarize(const ContentData& data) {
    Summary summary;
    summary.own_posts = data.user_says.size();
    summary.guestbook = data.leaves.size();
    summary.friends = data.friends.size();
    summary.forwards = data.forward.size();
    summary.others = data.other.size();
    // The last pointer may be null; both post fields then keep their defaults.
    if (!data.user_says.empty() && data.user_says.back()) {
        const Message& earliest = *data.user_says.back();
        summary.earliest_post_time = time_text(earliest.time);
        summary.earliest_post_text = earliest.content.value_or("无");
    }
    // Takes the front entry without comparing, so the ranking must arrive with the top user first.
    if (!data.most_interactive_user.empty()) {
        summary.top_name = data.most_interactive_user.front().username.value_or("无");
    }
    summary.ranking = data.most_interactive_user;
    return summary;
}

}  // namespace kelpmoor
