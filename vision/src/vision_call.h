#pragma once

#include "mat_conversion.h"

#include <QDebug>

#include <exception>

// The common frame of the per-frame operations: picture in, one OpenCV routine, picture out.
// The routines treat every channel alike, so a 24-bit picture is processed in its own R, G, B order:
// exchanging red and blue on the way in and back on the way out would give the same pixels for two
// extra passes over the frame.
// OpenCV reports misuse by throwing; nothing of that may leave the library, so any exception ends
// the operation with a null picture and a debug line naming it.
template <class Routine>
QImage run_filter(const QImage& picture, const char* name, Routine routine)
{
    const cv::Mat in = qimage_to_mat_any_order(picture);
    if (in.empty())
        return QImage();
    try {
        picture_output out(in.rows, in.cols, in.type(), true);
        routine(in, out.view);
        return out.take();
    } catch (const std::exception& e) {
        qDebug("%s failed: %s", name, e.what());
        return QImage();
    }
}
