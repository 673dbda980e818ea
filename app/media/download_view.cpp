/*
 * Paints a dark fill with one centred caption spanning the whole view; each resize runs the base
 * class, stretches the caption to the new size and places the corner buttons again.
 */
#include "download_view.h"

#include <QLabel>
#include <QPainter>

download_view::download_view(QMdiArea *area)
    : basic_view(area)
{
    caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setAlignment(Qt::AlignCenter);
    retranslate();
}

void download_view::retranslate()
{
    caption->setText(tr("download interface"));
}

void download_view::refresh_list() {}

void download_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x12, 0x19, 0x22));
}

void download_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    caption->setGeometry(0, 0, width(), height());
    place_corner_buttons();
}
