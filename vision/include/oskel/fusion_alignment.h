#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

// Registers a dual-sensor camera's visible picture with its infrared picture once, by feature
// matching (rectification's search), and gives the homography to fusion_blender. Meant to run on
// request, in a worker thread: the search takes a good part of a second and must never hold up a
// live view. Each call searches afresh; nothing is kept between calls.
class OSKEL_EXPORT fusion_alignment
{
public:
    struct outcome
    {
        bool found = false;
        // Maps infrared picture coordinates to visible picture coordinates, for pictures of the
        // two sizes below (the sizes of the pictures searched).
        QTransform infrared_to_visible;
        QSize visible_size;
        QSize infrared_size;
        // Why nothing was found, for the operator; empty on success.
        QString failure;
    };

    // A first search (rectification's) with the visible picture resampled to `work_width` pixels
    // across (0: the infrared picture's width; when it finds nothing, twice that is tried) gives
    // the sensors' relative scale and a rough homography; a guided refinement at that scale, over
    // key points spread across both pictures, gives the result. Both pictures 24-bit or 32-bit.
    // Camera overlays along the edges (a tenth of each side) are left out of the search.
    static outcome align(const QImage& visible, const QImage& infrared, int work_width = 0);
};
