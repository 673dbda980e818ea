#pragma once

#include "layout_rules.h"

#include <QObject>

class QWidget;
class view;

// Carries out the layout rules on the view area: reads which sub-windows are open and the size of the
// area widget, asks compute_layout, and applies the geometry it returns.
class menu_layout : public QObject
{
    Q_OBJECT

public:
    menu_layout(view *area, QWidget *area_widget);

    view *get_view() const { return area; }
    int area_width() const;
    int area_height() const;
    layout_state state() const { return current; }

public Q_SLOTS:
    void update_layout(int id);

private:
    void apply(const layout_result &result);

    view *area;
    QWidget *area_widget;
    layout_state current;
};
