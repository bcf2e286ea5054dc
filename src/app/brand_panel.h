// The brand panel at the top of the left panel: a round picture (the logo, or the login user's
// avatar) and a name ("Orvanth", or the login user's nickname).
#pragma once

#include <QLabel>
#include <QWidget>

#include "gui/circle_image.h"
#include "gui/name_label.h"

namespace kelpmoor::ui {

inline constexpr const char* kBrandName = "Orvanth";

class BrandPanel : public QWidget {
    Q_OBJECT
  public:
    explicit BrandPanel(QWidget* parent = nullptr);

    void show_logo();  // the logo and "Orvanth"
    void set_picture(const QImage& image);
    void set_name(const QString& name);

    QString name() const { return name_->text(); }
    // The address of the avatar shown, empty while the logo shows.
    QString picture_address() const { return picture_address_; }
    void set_picture_address(const QString& address) { picture_address_ = address; }
    const NameLabel* name_label() const { return name_; }
    const QWidget* picture() const { return picture_; }

  private:
    CircleImage* picture_;
    NameLabel* name_;
    QString picture_address_;
};

}  // namespace kelpmoor::ui
