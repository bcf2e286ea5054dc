/*
 * Shows who the window belongs to: the logo and brand name at first, then the login user's picture
 * and name. Both child widgets live as long as the panel, and every change goes through them.
 */
#include "app/brand_panel.h"

#include <QVBoxLayout>

#include "gui/artwork.h"
#include "gui/theme.h"

namespace kelpmoor::ui {

BrandPanel::BrandPanel(ImageLoader* images, QWidget* parent) : QWidget(parent) {
    setObjectName("user_info");
    setMaximumWidth(200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    picture_ = new RemotePicture(images, {}, RemotePicture::Shape::circle, QSize(80, 80), this);
    name_ = new NameLabel({}, 2, this);
    name_->setObjectName("brand_name");
    name_->setFont(text_font(20, true));
    name_->setAlignment(Qt::AlignCenter);
    column->addWidget(picture_, 0, Qt::AlignHCenter);
    column->addWidget(name_);
    // Comes last because it writes to both picture_ and name_, which must exist by then.
    show_logo();
}

void BrandPanel::show_logo() {
    // Asked for at 160, twice the 80 of the picture's side.
    picture_->set_picture(QPixmap::fromImage(logo_image(160)));
    name_->set_name(kBrandName);
}

void BrandPanel::show_avatar(const QString& address) {
    picture_->set_url(address);
}

void BrandPanel::set_name(const QString& name) {
    name_->set_name(name);
}

}  // namespace kelpmoor::ui
