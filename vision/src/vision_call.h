#pragma once

#include "mat_conversion.h"

#include <QDebug>

#include <exception>

// The common frame of the per-frame operations: picture in, one OpenCV routine, picture out.
// OpenCV reports misuse by throwing; nothing of that may leave the library, so any exception ends
// the operation with a null picture and a debug line naming it.
template <class Routine>
QImage run_filter(const QImage& picture, const char* name, Routine routine)
{
    const cv::Mat in = qimage_to_mat(picture);
    if (in.empty())
        return QImage();
    try {
        picture_output out(in.rows, in.cols, in.type());
        routine(in, out.view);
        return out.take();
    } catch (const std::exception& e) {
        qDebug("%s failed: %s", name, e.what());
        return QImage();
    }
}
