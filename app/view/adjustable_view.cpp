#include "adjustable_view.h"

#include <QPainter>

adjustable_view::adjustable_view(QMdiArea *area)
    : basic_view(area)
{
}

void adjustable_view::update_view()
{
    place_corner_buttons();
}

void adjustable_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x12, 0x19, 0x22));
}

void adjustable_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    place_corner_buttons();
}
