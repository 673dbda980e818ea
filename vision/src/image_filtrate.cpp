/*
 * Smooths a picture with one of five OpenCV filters: each method hands run_filter the picture, a
 * name and a lambda that reads the matrix `in` and writes the result into `out`.
 */
#include <oskel/image_filtrate.h>

#include "mat_conversion.h"
#include "vision_call.h"

#include <opencv2/imgproc.hpp>

image_filtrate::image_filtrate() = default;
image_filtrate::~image_filtrate() = default;

QImage image_filtrate::image_boxFilter(QImage picture)
{
    return run_filter(picture, "image_boxFilter", [](const cv::Mat& in, cv::Mat& out) {
        // Normalised 3×3 box, so each output pixel is the mean of its nine neighbours; depth -1
        // keeps the input's depth.
        cv::boxFilter(in, out, -1, cv::Size(3, 3), cv::Point(-1, -1), true);
    });
}

QImage image_filtrate::image_gaussianBlur(QImage picture)
{
    return run_filter(picture, "image_gaussianBlur", [](const cv::Mat& in, cv::Mat& out) {
        // Sigma X is 1.0; a sigma Y of 0 makes OpenCV take it equal to sigma X.
        cv::GaussianBlur(in, out, cv::Size(3, 3), 1.0, 0.0);
    });
}

QImage image_filtrate::image_medianBlur(QImage picture)
{
    return run_filter(picture, "image_medianBlur", [](const cv::Mat& in, cv::Mat& out) {
        // Each channel takes the median of its 5×5 neighbourhood.
        cv::medianBlur(in, out, 5);
    });
}

QImage image_filtrate::image_blur(QImage picture)
{
    return run_filter(picture, "image_blur", [](const cv::Mat& in, cv::Mat& out) {
        cv::blur(in, out, cv::Size(5, 5));
    });
}

QImage image_filtrate::image_bilateralFilter(QImage picture)
{
    // OpenCV's bilateral filter takes only grey or three-channel pictures.
    if (is_32bit_picture(picture))
        return QImage();
    return run_filter(picture, "image_bilateralFilter", [](const cv::Mat& in, cv::Mat& out) {
        // Diameter 5, colour sigma 10, space sigma 2: neighbours whose colour differs by much more
        // than 10 levels weigh little.
        cv::bilateralFilter(in, out, 5, 10.0, 2.0);
    });
}
