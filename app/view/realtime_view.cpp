/*
 * Builds the live view's hidden download selector and the superposition toggle, places the toggle
 * from the view's size on each resize, and paints the latest frame stretched over a black
 * background. Pressing the toggle flips overlay_on, swaps its open/close icon and emits
 * rescale_view(-1) so the owner can lay the views out again.
 */
#include "realtime_view.h"

#include "global_state.h"
#include "view.h"

#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPushButton>

realtime_view::realtime_view(view *owner_, gimbal_control *)
    : basic_view(owner_)
    , owner(owner_)
{
    download_box = new QComboBox(this);
    download_box->addItems({QStringLiteral("off"), QStringLiteral("on")});
    download_box->hide();

    superposition_button = new QPushButton(this);
    superposition_button->setObjectName(QStringLiteral("superposition_button"));
    superposition_button->setText(tr("superposition"));
    superposition_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/close.png")));
    superposition_button->hide();
    connect(superposition_button, &QPushButton::pressed, this, &realtime_view::overlay_slot);
}

void realtime_view::update_view()
{
    const int W = width();
    const int H = height();
    const int s = H / 20;
    // The button size scales with height: s is a twentieth of the height, so a view 1080 pixels
    // high gives s = 54 and a button 162 by 36 at int(W / 3 + 194.4).
    superposition_button->setGeometry(int(W / 3 + 3 * s * 1.2), 0, 3 * s, int(s / 1.5));
    place_corner_buttons();

    // A small tile shows no controls; a view wider or taller than a third of the area does.
    bool show = false;
    if (!full_screen) {
        const int area_width = owner ? owner->width() : W;
        // Both sides are compared with a third of the area's width. In a 1920-wide area, a 600 by
        // 400 tile hides the button (both 640 or less) and a 700-wide tile shows it.
        show = W >= area_width || W > area_width / 3 || H > area_width / 3;
    }
    // Only view 1's button is shown or hidden here; every other view keeps the hidden state set in
    // the constructor.
    if (view_id == 1)
        superposition_button->setVisible(show);
}

void realtime_view::overlay_slot()
{
    overlay_on = !overlay_on;
    superposition_button->setIcon(
        QIcon(overlay_on ? QStringLiteral(":/tervane/icons/open.png") : QStringLiteral(":/tervane/icons/close.png")));
    Q_EMIT rescale_view(-1);
}

void realtime_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The frame is stretched to the whole view without keeping its aspect ratio; a null frame
    // leaves plain black.
    if (!frame.isNull())
        painter.drawImage(rect(), frame);
}

void realtime_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    update_view();
}
