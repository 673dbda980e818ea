#pragma once

#include "basic_view.h"

// The gimbal tuning sub-window (view id 3), so far only its frame in the view area. The gain and
// limit fields come with the tuning view.
class adjustable_view : public basic_view
{
    Q_OBJECT

public:
    explicit adjustable_view(QMdiArea *area);

public Q_SLOTS:
    void update_view();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
