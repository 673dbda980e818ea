#include "layout_rules.h"

namespace {

layout_step placed(int index, const QRect &geometry, bool on_top = false)
{
    layout_step step;
    step.index = index;
    step.kind = layout_step::place;
    step.geometry = geometry;
    step.stays_on_top = on_top;
    return step;
}

bool id_is_open(const QVector<layout_view> &views, int id)
{
    for (const layout_view &v : views) {
        if (v.open && v.view_id == id)
            return true;
    }
    return false;
}

} // namespace

layout_result compute_layout(const QVector<layout_view> &views, int request, bool overlay, int width, int height,
                             const layout_state &current)
{
    const bool second_open = views.size() > 1 && views[1].open;
    if (overlay && second_open)
        return dual_layout(views, request, width, height, current);
    return normal_layout(views, request, width, height, current);
}

layout_result normal_layout(const QVector<layout_view> &views, int a, int W, int H, const layout_state &current)
{
    layout_result r;
    layout_state &st = r.state;
    st = current;

    // Find the sub-window the pass is about: the one asked for, or on a re-apply the one the state
    // names. Closed ones met on the way are shrunk to nothing.
    int sel = -1;
    for (int i = 0; i < views.size(); ++i) {
        const layout_view &v = views[i];
        if (v.open && v.view_id == a && v.view_id != -1) {
            sel = i;
            r.log << QStringLiteral("normal_layout %1").arg(0);
            break;
        }
        if (a < 0 && v.open && (v.view_id == st.full_id || v.view_id == st.big_id)) {
            sel = i;
            r.log << QStringLiteral("normal_layout %1").arg(1);
            break;
        }
        if (!v.open) {
            layout_step step;
            step.index = i;
            step.kind = layout_step::clear;
            step.geometry = QRect(0, 0, 0, 0);
            r.steps << step;
        }
    }

    int n = 0;
    int fallback = -1;
    for (int i = 0; i < views.size(); ++i) {
        if (views[i].open) {
            ++n;
            fallback = i;
        }
    }
    if (sel < 0) {
        if (n == 0)
            return r;
        sel = fallback;
    }
    r.log << QStringLiteral("%1,%2,%3,%4,%5,%6").arg(sel).arg(fallback).arg(st.full_id).arg(st.big_id).arg(a).arg(n);

    const int sel_id = views[sel].view_id;
    if (n == 1) {
        st.full_id = sel_id;
        st.big_id = -1;
    } else if (st.full_id >= 0 && a >= 0) {
        st.full_id = -1;
        st.big_id = a;
    } else if (st.big_id >= 0) {
        if (a == st.big_id) {
            st.full_id = a;
            st.big_id = -1;
        } else if (a >= 0) {
            st.big_id = a;
            st.full_id = -1;
        }
    } else if (st.full_id < 0) {
        st.big_id = sel_id;
        st.full_id = -1;
    }

    // The state may now name a sub-window that is not open: one asked for while closed, or the large
    // view just closed (the download view, typically). The pass has already fallen back to another
    // sub-window, so the state follows it; otherwise that sub-window would be laid out large and then
    // again as a tile, and the large area would stay empty.
    if (st.full_id >= 0 && !id_is_open(views, st.full_id))
        st.full_id = sel_id;
    if (st.big_id >= 0 && !id_is_open(views, st.big_id))
        st.big_id = sel_id;

    if (st.full_id >= 0) {
        r.steps << placed(sel, QRect(0, 0, W, H));
        return r;
    }
    if (st.big_id < 0)
        return r;

    r.steps << placed(sel, QRect(0, 0, W * 4 / 5, H));
    int k = 0;
    for (int i = 0; i < views.size(); ++i) {
        const layout_view &v = views[i];
        if (!v.open || v.view_id == st.big_id || v.view_id == -1)
            continue;
        r.steps << placed(i, QRect(W * 4 / 5, H * k / 5, W / 5, H / 5));
        ++k;
    }
    return r;
}

layout_result dual_layout(const QVector<layout_view> &views, int a, int W, int H, const layout_state &current)
{
    layout_result r;
    r.state = current;
    if (a == 0 || a == 1)
        r.state.dual_mode = a;

    int large = 1;
    int small = 0;
    if (r.state.dual_mode <= 0) {
        r.state.dual_mode = 0;
        large = 0;
        small = 1;
    }
    if (large < views.size() && views[large].open) {
        r.steps << placed(large, QRect(0, 0, W, H));
        r.log << QStringLiteral("show buttom");
    }
    if (small < views.size() && views[small].open) {
        r.steps << placed(small, QRect(0, H * 3 / 5, W / 3, H * 2 / 5), true);
        r.log << QStringLiteral("show top");
    }
    return r;
}
