/*
 * Bridges the view area and the layout rules. Each request snapshots the sub-windows' open flags
 * and ids plus the area widget's size. It then runs compute_layout against the remembered state
 * and applies the returned steps, in order, to the sub-windows.
 */
#include "menu_layout.h"

#include "basic_view.h"
#include "view.h"

#include <QDebug>

menu_layout::menu_layout(view *area_, QWidget *area_widget_)
    : area(area_)
    , area_widget(area_widget_)
{
    connect(area, &view::view_update_layout, this, &menu_layout::update_layout);
}

int menu_layout::area_width() const
{
    return area_widget->width();
}

int menu_layout::area_height() const
{
    return area_widget->height();
}

void menu_layout::update_layout(int id)
{
    QVector<layout_view> views;
    for (basic_view *sub : area->sub_views)
        views.append(layout_view{sub->is_open, sub->view_id});
    apply(compute_layout(views, id, area->overlay_layout, area_width(), area_height(), current));
}

void menu_layout::apply(const layout_result &result)
{
    for (const QString &line : result.log)
        qDebug().noquote() << line;
    current = result.state;
    for (const layout_step &step : result.steps) {
        // step.index is a position in sub_views, the same order in which update_layout built the
        // snapshot.
        basic_view *sub = area->sub_views[step.index];
        sub->setGeometry(step.geometry);
        // A cleared sub-window only gets the zero geometry; its flags and visibility are left as
        // they were.
        if (step.kind == layout_step::clear)
            continue;
        sub->setFixedSize(step.geometry.size());
        // Setting the flags of a shown widget hides it; showing it again brings it to the front.
        sub->hide();
        Qt::WindowFlags flags = Qt::FramelessWindowHint;
        if (step.stays_on_top)
            flags |= Qt::WindowStaysOnTopHint;
        sub->setWindowFlags(flags);
        sub->show();
    }
}
