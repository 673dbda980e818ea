/*
 * Covers the tab widget with an even translucent black (alpha 160 of 255) so the picture beneath
 * shows through.
 */
#include "basic_tab.h"

#include <QLinearGradient>
#include <QPainter>

basic_tab::basic_tab(QWidget *parent)
    : QTabWidget(parent)
{
}

void basic_tab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor shade(0, 0, 0, 160);
    // All three stops share one colour, so the gradient fills evenly.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, shade);
    gradient.setColorAt(0.5, shade);
    gradient.setColorAt(1, shade);
    painter.fillRect(rect(), gradient);
}
