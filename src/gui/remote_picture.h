// A picture from an address, shown through the image loader: a neutral placeholder of the final
// size while it loads, and a box saying "加载失败" when it could not be loaded.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace kelpmoor {

class ImageLoader;

class RemotePicture : public QWidget {
    Q_OBJECT
  public:
    enum class Shape {
        rounded_box,  // a fixed box, the picture fitted to its width, corners rounded
        circle,       // a fixed square, the picture covering it, cut to a circle
        fit_height,   // a fixed height, the width following the picture's proportions
    };

    // An empty `url` shows the placeholder only.
    RemotePicture(ImageLoader* images, QString url, Shape shape, QSize size,
                  QWidget* parent = nullptr);
    ~RemotePicture() override;

    const QString& url() const { return url_; }
    bool loaded() const { return !shown_.isNull(); }
    // The picture could not be loaded: the box says so, and `retry` asks for it again.
    bool failed() const;
    void retry();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void take_picture();

    ImageLoader* images_;
    QString url_;
    Shape shape_;
    QSize size_;
    QPixmap shown_;  // scaled and cut to the shape
};

}  // namespace kelpmoor
