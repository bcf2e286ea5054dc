/*
 * Lays out pictures as square cells in a vertically scrolling grid and opens the image menu on
 * them. Cell positions follow from the viewport width and the scroll bar value, and painting, hit
 * testing and the scroll range share that geometry. On each paint the view starts the delegate's
 * time budget, paints the cells touched, asks for another pass if some were put off, and tells the
 * loader which pictures are still in view. The loader's images_ready signal repaints the viewport.
 */
#include "views/photo_wall_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "gui/image_loader.h"
#include "gui/picture_paint.h"
#include "views/image_menu.h"
#include "views/photo_wall_model.h"

namespace kelpmoor {
namespace {

constexpr qreal kCornerRadius = 10;
// The cost of a cached picture is its pixels times 4 bytes: one of 200 by 200 takes 160,000, so
// about 157 of them fit.
constexpr qsizetype kShapedCacheBytes = 24 * 1024 * 1024;
// Four milliseconds in a frame, after which no further picture is shaped, so scrolling stays
// responsive.
constexpr qint64 kShapingBudgetNs = 4'000'000;

}  // namespace

PhotoWallDelegate::PhotoWallDelegate(ImageLoader* images, QObject* parent)
    : QStyledItemDelegate(parent), images_(images) {
    shaped_.setMaxCost(kShapedCacheBytes);
}

void PhotoWallDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QString url = index.data(PhotoWallModel::UrlRole).toString();
    const QRect cell = option.rect;
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    // Shaped pictures fit one cell size only, so a new width empties the cache and redraws the
    // placeholder and the failed picture. Cells are square, so the width alone is enough to
    // compare.
    if (cell.width() != shaped_side_) {
        shaped_.clear();
        shaped_side_ = cell.width();
        // Sized in device pixels: a cell of 200 at ratio 2 gets a 400 by 400 pixmap that still
        // draws 200 wide.
        placeholder_ = QPixmap(cell.size() * ratio);
        placeholder_.setDevicePixelRatio(ratio);
        placeholder_.fill(Qt::transparent);
        QPainter placeholder_painter(&placeholder_);
        paint_placeholder(placeholder_painter, QRectF(QPointF(0, 0), cell.size()), kCornerRadius);
        failed_ = QPixmap(cell.size() * ratio);
        failed_.setDevicePixelRatio(ratio);
        failed_.fill(Qt::transparent);
        QPainter failed_painter(&failed_);
        paint_failed(failed_painter, QRectF(QPointF(0, 0), cell.size()), kCornerRadius);
    }
    if (const QPixmap* shaped = shaped_.object(url)) {
        painter->drawPixmap(cell.topLeft(), *shaped);
        return;
    }
    const QPixmap source = images_ ? images_->pixmap(url) : QPixmap();
    // The budget is tested before shaping, so a frame may overrun by one picture. A cell put off
    // shows the placeholder, and the flag makes the view paint again; pictures shaped meanwhile
    // come from the cache.
    if (!source.isNull() && frame_timer_.nsecsElapsed() > kShapingBudgetNs) {
        deferred_ = true;
        painter->drawPixmap(cell.topLeft(), placeholder_);
        return;
    }
    if (source.isNull()) {
        // A failed picture is not requested again by painting, otherwise each repaint would start
        // another attempt.
        if (images_ && images_->failed(url)) {
            painter->drawPixmap(cell.topLeft(), failed_);
            return;
        }
        if (images_) images_->request(url, option.widget);
        painter->drawPixmap(cell.topLeft(), placeholder_);
        return;
    }
    auto* shaped = new QPixmap(rounded_fit_width(source, cell.size(), kCornerRadius, ratio));
    const qsizetype bytes = qsizetype(shaped->width()) * shaped->height() * 4;
    // Drawn before the insert because the cache takes ownership and deletes the pixmap at once if
    // its cost exceeds the limit.
    painter->drawPixmap(cell.topLeft(), *shaped);
    shaped_.insert(url, shaped, std::max<qsizetype>(1, bytes));
}

// Must run before the cells of each paint pass: paint() measures from this start, and the flag
// tells only about the current pass.
void PhotoWallDelegate::start_frame() {
    frame_timer_.start();
    deferred_ = false;
}

QSize PhotoWallDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {PhotoWallView::kMaxCell, PhotoWallView::kMaxCell};
}

PhotoWallView::PhotoWallView(PhotoWallModel* model, ViewEnvironment environment, QWidget* parent)
    : QAbstractItemView(parent), wall_model_(model), environment_(std::move(environment)) {
    setModel(model);
    // paintEvent casts the item delegate to this type without a check, so no other kind may be
    // set.
    setItemDelegate(new PhotoWallDelegate(environment_.images(), this));
    // The current index still moves without selection, and it alone marks the keyboard's place.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar value is then a pixel offset, which verticalOffset() returns as it is.
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::PointingHandCursor);
    if (environment_.images()) {
        connect(environment_.images(), &ImageLoader::images_ready, viewport(),
                qOverload<>(&QWidget::update));
    }
}

PhotoWallView::~PhotoWallView() {
    // Requests were made in this widget's name, so they are withdrawn before it is gone.
    if (environment_.images()) environment_.images()->release_all(this);
}

int PhotoWallView::columns() const {
    // Rounds up, so cells shrink to fill the width instead of leaving a gap at the right. With a
    // largest cell of 200 and spacing of 10, a width of 630 gives 849 / 210 = 4 columns, and
    // cell_side() then gives (630 - 30) / 4 = 150.
    const int fitting =
        (viewport()->width() + kSpacing + kMaxCell + kSpacing - 1) / (kMaxCell + kSpacing);
    return std::max(kMinColumns, fitting);
}

int PhotoWallView::cell_side() const {
    const int fitted = (viewport()->width() - (columns() - 1) * kSpacing) / columns();
    // The lower bound of 1 keeps the side positive when the viewport is narrower than the gaps
    // between columns.
    return std::clamp(fitted, 1, kMaxCell);
}

int PhotoWallView::rows() const {
    // Rounds up so a partly filled last row counts: 9 pictures in 4 columns give 12 / 4 = 3 rows,
    // and none give 0.
    return (model()->rowCount() + columns() - 1) / columns();
}

int PhotoWallView::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect PhotoWallView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const int row = index.row() / columns();
    const int column = index.row() % columns();
    // The result is in viewport coordinates, so a cell scrolled off the top has a negative top.
    return {column * step(), row * step() - verticalOffset(), cell_side(), cell_side()};
}

QModelIndex PhotoWallView::indexAt(const QPoint& point) const {
    const int y = point.y() + verticalOffset();
    // Integer division rounds towards zero, so small negative coordinates would otherwise land in
    // the first row or column.
    if (point.x() < 0 || y < 0) return {};
    const int column = point.x() / step();
    const int row = y / step();
    // The gaps between cells belong to no picture: a point past the cell's side within its step
    // finds nothing.
    if (column >= columns() || point.x() % step() >= cell_side() || y % step() >= cell_side()) {
        return {};
    }
    const int position = row * columns() + column;
    // Places after the last picture in a partly filled row give an invalid index.
    return position < model()->rowCount() ? model()->index(position, 0) : QModelIndex();
}

void PhotoWallView::scrollTo(const QModelIndex& index, ScrollHint) {
    const QRect rect = visualRect(index);
    // Scrolls just far enough to bring the cell in and ignores the hint. At offset 500, a cell
    // whose top is at -40 moves the bar to 460. An invalid index has an empty rectangle at the
    // origin and scrolls nothing.
    if (rect.top() < 0) {
        verticalScrollBar()->setValue(verticalOffset() + rect.top());
    } else if (rect.bottom() > viewport()->height()) {
        verticalScrollBar()->setValue(verticalOffset() + rect.bottom() - viewport()->height());
    }
}

QModelIndex PhotoWallView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = model()->rowCount();
    if (count == 0) return {};
    // Without a current cell, moves count from the first picture.
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    // A page is the number of whole rows that fit, but at least one, so the page keys still move
    // in a very low viewport.
    const int per_page = columns() * std::max(1, viewport()->height() / step());
    const int next = [&] {
        switch (action) {
            case MoveLeft:
            case MovePrevious:
                return current - 1;
            case MoveRight:
            case MoveNext:
                return current + 1;
            case MoveUp:
                return current - columns();
            case MoveDown:
                return current + columns();
            case MovePageUp:
                return current - per_page;
            case MovePageDown:
                return current + per_page;
            case MoveHome:
                return 0;
            case MoveEnd:
                return count - 1;
        }
        return current;
    }();
    // Moves past either end stop at the first or last picture: with 10 pictures in 4 columns, down
    // from 7 gives 11, which becomes 9.
    return model()->index(std::clamp(next, 0, count - 1), 0);
}

void PhotoWallView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    // Only the cell under the rectangle's centre is taken; a centre in a gap leaves the selection
    // alone.
    const QModelIndex index = indexAt(rect.center());
    if (index.isValid()) selectionModel()->select(index, flags);
}

QRegion PhotoWallView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QModelIndex& index : selection.indexes()) region += visualRect(index);
    return region;
}

void PhotoWallView::updateGeometries() {
    // The last row has no gap below it. On an empty wall the subtraction would go negative, hence
    // the bound of 0.
    const int content = std::max(0, rows() * step() - kSpacing);
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, step() / 4));
    QAbstractItemView::updateGeometries();
}

void PhotoWallView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // A new width can change the columns and the cell size, and with them the number of rows and
    // the scroll range.
    updateGeometries();
}

// The cells whose squares meet `area` (viewport coordinates), in order.
std::pair<int, int> PhotoWallView::cells_in(const QRect& area) const {
    const int first_row = std::max(0, (verticalOffset() + area.top()) / step());
    const int last_row = std::max(0, (verticalOffset() + area.bottom()) / step());
    const int count = model()->rowCount();
    // The range covers whole rows and excludes its end: rows 1 to 2 of 4 columns give 4 to 12, cut
    // to 10 when there are 10 pictures. An area below the last row gives an empty range.
    return {std::min(count, first_row * columns()), std::min(count, (last_row + 1) * columns())};
}

void PhotoWallView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The delegate requests pictures in this widget's name, which must be the one passed to
    // keep_only and release_all.
    option.widget = this;
    auto* delegate = static_cast<PhotoWallDelegate*>(itemDelegate());
    delegate->start_frame();
    const auto [first, end] = cells_in(event->rect());
    for (int position = first; position < end; ++position) {
        const QModelIndex index = model()->index(position, 0);
        option.rect = visualRect(index);
        delegate->paint(&painter, option, index);
    }
    // Drawn after the cells so that no picture covers it.
    if (hasFocus() && currentIndex().isValid()) {
        // The focused cell's frame, so the keyboard's place shows.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x19, 0x76, 0xD2), 3));
        painter.setBrush(Qt::NoBrush);
        // Half the 3 pixel pen lies on each side of the line, so moving it in by 1.5 keeps the
        // frame inside the cell.
        painter.drawRoundedRect(QRectF(visualRect(currentIndex())).adjusted(1.5, 1.5, -1.5, -1.5),
                                kCornerRadius, kCornerRadius);
    }
    if (delegate->deferred_cells()) {
        // The next pass waits for the event loop, so input can be handled between frames. It
        // updates the whole viewport because the delegate does not record which cells were put
        // off.
        QTimer::singleShot(0, viewport(), qOverload<>(&QWidget::update));
    }
    // A scroll repaints only the strip it uncovers, so the cells in view are counted over the
    // whole viewport: every request of a cell that left it is dropped.
    if (environment_.images()) {
        QSet<QString> in_view;
        const auto [first_in_view, end_in_view] = cells_in(viewport()->rect());
        for (int position = first_in_view; position < end_in_view; ++position) {
            in_view.insert(model()->index(position, 0).data(PhotoWallModel::UrlRole).toString());
        }
        environment_.images()->keep_only(this, in_view);
    }
}

// The index must be valid, as the model's message() does not check the row.
QMenu* PhotoWallView::open_menu(const QModelIndex& index, const QPoint& global_position) {
    QMenu* menu = make_image_menu(wall_model_->message(index.row()), environment_, this);
    menu->popup(global_position);
    return menu;
}

void PhotoWallView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        // Moves the current cell as well, so a later Enter or arrow key goes on from the cell that
        // was right-clicked.
        setCurrentIndex(index);
        open_menu(index, event->globalPos());
    }
}

void PhotoWallView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && currentIndex().isValid()) {
        open_menu(currentIndex(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    // The base class handles the remaining keys and calls moveCursor for the arrow and page keys.
    QAbstractItemView::keyPressEvent(event);
}

void PhotoWallView::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractItemView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) return;
    const QString url = index.data(PhotoWallModel::UrlRole).toString();
    ImageLoader* images = environment_.images();
    if (images && images->failed(url)) {  // a click on a failed picture tries it again
        images->retry(url);
        // Only this cell needs repainting; failed pictures are not in the shaped cache, so its
        // paint asks the loader for the state anew.
        viewport()->update(visualRect(index));
        return;
    }
    open_menu(index, event->globalPosition().toPoint());
}

}  // namespace kelpmoor
