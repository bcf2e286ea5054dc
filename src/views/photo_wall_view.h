// The photo wall's grid: five square cells a run, at most 300 pixels, 5 apart. It paints only the
// cells in view and asks the image loader for their pictures alone; clicking a cell opens its
// image action menu.
#pragma once

#include <QAbstractItemView>
#include <QCache>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <utility>

#include "views/view_environment.h"

namespace kelpmoor {

class ImageLoader;
class PhotoWallModel;

// Draws one cell: the picture fitted to the cell's width with rounded corners, or a placeholder.
class PhotoWallDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    PhotoWallDelegate(ImageLoader* images, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Cutting pictures to shape is bounded per frame; cells over the budget show their
    // placeholder until the next frame.
    void start_frame();
    bool deferred_cells() const { return deferred_; }

  private:
    ImageLoader* images_;
    mutable QCache<QString, QPixmap> shaped_;  // pictures cut to the current cell size
    mutable int shaped_side_ = 0;
    mutable QPixmap placeholder_;
    mutable QPixmap failed_;
    QElapsedTimer frame_timer_;
    mutable bool deferred_ = false;
};

class PhotoWallView : public QAbstractItemView {
    Q_OBJECT
  public:
    static constexpr int kMinColumns = 5;
    static constexpr int kSpacing = 5;
    static constexpr int kMaxCell = 300;

    // The view owns neither the model nor the loader.
    PhotoWallView(PhotoWallModel* model, ViewEnvironment environment, QWidget* parent = nullptr);
    // Releases the pictures the wall still waits for.
    ~PhotoWallView() override;

    // At least five columns a run, more as the width allows with cells of at most 300 px.
    int columns() const;
    int cell_side() const;
    QMenu* open_menu(const QModelIndex& index, const QPoint& global_position);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int rows() const;
    std::pair<int, int> cells_in(const QRect& area) const;
    int step() const { return cell_side() + kSpacing; }

    PhotoWallModel* wall_model_;
    ViewEnvironment environment_;
};

}  // namespace kelpmoor
