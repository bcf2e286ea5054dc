/*
 * A line edit that turns Enter into search_requested() with the trimmed query; blank input, such
 * as three spaces, emits nothing.
 */
#include "views/search_field.h"

namespace kelpmoor {

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setObjectName("backup_search");
    setPlaceholderText("搜索本地备份中的说说、留言和评论");
    setToolTip("在本地备份中搜索，按回车键开始");
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        const QString query = text().trimmed();
        if (!query.isEmpty()) emit search_requested(query);
    });
}

}  // namespace kelpmoor
