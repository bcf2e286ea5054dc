// The brand panel at the top of the left panel: a round picture (the logo, or the login user's
// avatar) and a name ("Orvanth", or the login user's nickname).
#pragma once

#include <QLabel>
#include <QWidget>

#include "gui/name_label.h"
#include "gui/remote_picture.h"

namespace kelpmoor::ui {

inline constexpr const char* kBrandName = "Orvanth";

class BrandPanel : public QWidget {
    Q_OBJECT
  public:
    // The avatar comes through `images`.
    explicit BrandPanel(ImageLoader* images, QWidget* parent = nullptr);

    void show_logo();  // the logo and "Orvanth"
    // The login user's avatar replaces the logo once it is loaded.
    void show_avatar(const QString& address);
    void set_name(const QString& name);

    QString name() const { return name_->text(); }
    const NameLabel* name_label() const { return name_; }
    const QWidget* picture() const { return picture_; }

  private:
    RemotePicture* picture_;
    NameLabel* name_;
};

}  // namespace kelpmoor::ui
