#pragma once

#include <QRect>
#include <QStringList>
#include <QVector>

// Where the sub-windows of the view area go. The rules are plain geometry: given which sub-windows are
// open, the id that was asked for, whether picture-in-picture is wanted, the size of the area and the
// remembered state, they say which sub-window goes where and what the state becomes. menu_layout only
// carries the answer out on the widgets, so the rules can be checked without any widget.

struct layout_state
{
    int big_id = -1;    // id shown large next to a column of tiles, -1 none
    int dual_mode = -1; // camera shown large in picture-in-picture: 0 or 1; -1 counts as 0
    int full_id = -1;   // id shown alone over the whole area, -1 none

    bool operator==(const layout_state &o) const
    {
        return big_id == o.big_id && dual_mode == o.dual_mode && full_id == o.full_id;
    }
    bool operator!=(const layout_state &o) const { return !(*this == o); }
};

// One sub-window as the rules see it, in id order (index 0..3).
struct layout_view
{
    bool open = false;
    int view_id = -1;
};

// One thing done to one sub-window. Steps are carried out in the order given, because re-showing a
// sub-window also brings it to the front.
struct layout_step
{
    enum kind_t {
        clear, // closed sub-window: geometry (0, 0, 0, 0), nothing else
        place, // geometry and fixed size, then hidden and shown again frameless
    };
    int index = -1;
    kind_t kind = clear;
    QRect geometry;
    bool stays_on_top = false; // picture-in-picture inset

    bool operator==(const layout_step &o) const
    {
        return index == o.index && kind == o.kind && geometry == o.geometry && stays_on_top == o.stays_on_top;
    }
};

struct layout_result
{
    layout_state state;
    QVector<layout_step> steps;
    QStringList log; // the diagnostic lines of the pass, in order
};

// The whole decision of one layout pass. request is the id asked for (-1 re-applies the current
// layout); overlay is the second camera view's picture-in-picture toggle; width and height are the area
// widget's current size.
layout_result compute_layout(const QVector<layout_view> &views, int request, bool overlay, int width, int height,
                             const layout_state &current);

// The two arrangements the pass chooses between; compute_layout picks dual_layout when overlay is set
// and the second camera view (index 1) is open.
layout_result normal_layout(const QVector<layout_view> &views, int request, int width, int height,
                            const layout_state &current);
layout_result dual_layout(const QVector<layout_view> &views, int request, int width, int height,
                          const layout_state &current);
