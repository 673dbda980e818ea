#include <oskel/image_enhancement.h>

#include "mat_conversion.h"
#include "vision_call.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Darkest and brightest byte of the colour channels; the fourth byte of a 4-channel matrix is left out.
void colour_range(const cv::Mat& m, int& lowest, int& highest)
{
    const int channels = m.channels();
    uchar lo = 255, hi = 0;
#if CV_SIMD128
    // Forcing the alpha lane to 255 for the minimum and to 0 for the maximum takes it out of both.
    uchar alpha_on[16], colour_only[16];
    for (int i = 0; i < 16; ++i) {
        const bool alpha = channels == 4 && i % 4 == 3;
        alpha_on[i] = alpha ? 255 : 0;
        colour_only[i] = alpha ? 0 : 255;
    }
    const cv::v_uint8x16 alpha_mask = cv::v_load(alpha_on);
    const cv::v_uint8x16 colour_mask = cv::v_load(colour_only);
#endif
    for (int y = 0; y < m.rows; ++y) {
        const uchar* row = m.ptr(y);
        const int n = m.cols * channels;
        int i = 0;
#if CV_SIMD128
        // Steps of 16 bytes keep whole 4-byte pixels in the same lanes, so the masks line up.
        if (n >= 16) {
            cv::v_uint8x16 vlo = cv::v_setall_u8(255), vhi = cv::v_setall_u8(0);
            const int step = channels == 3 ? 48 : 16;
            if (channels == 3) {
                for (; i + 48 <= n; i += 48) {
                    cv::v_uint8x16 b, g, r;
                    cv::v_load_deinterleave(row + i, b, g, r);
                    vlo = cv::v_min(vlo, cv::v_min(b, cv::v_min(g, r)));
                    vhi = cv::v_max(vhi, cv::v_max(b, cv::v_max(g, r)));
                }
            } else {
                for (; i + step <= n; i += step) {
                    const cv::v_uint8x16 v = cv::v_load(row + i);
                    vlo = cv::v_min(vlo, v | alpha_mask);
                    vhi = cv::v_max(vhi, v & colour_mask);
                }
            }
            uchar los[16], his[16];
            cv::v_store(los, vlo);
            cv::v_store(his, vhi);
            for (int k = 0; k < 16; ++k) {
                lo = std::min(lo, los[k]);
                hi = std::max(hi, his[k]);
            }
        }
#endif
        for (; i < n; ++i) {
            if (channels == 4 && i % 4 == 3)
                continue;
            lo = std::min(lo, row[i]);
            hi = std::max(hi, row[i]);
        }
    }
    lowest = lo;
    highest = hi;
}

// The log mapping depends on a pixel's byte only once the picture's range is known, so it is
// computed for the 256 possible bytes with exactly the float steps a whole-picture evaluation would
// take (ln(v + 1) as float, min-max stretch, absolute value rounded to 8 bits) and then applied
// as a table.
cv::Mat log_table(int lowest, int highest)
{
    cv::Mat stretched(1, 256, CV_32F);
    for (int v = 0; v < 256; ++v) {
        const int clamped = std::clamp(v, lowest, highest);
        stretched.at<float>(v) = static_cast<float>(std::log(clamped + 1.0));
    }
    cv::normalize(stretched, stretched, 0, 255, cv::NORM_MINMAX);
    cv::Mat table;
    cv::convertScaleAbs(stretched, table, 1, 0);
    return table;
}

} // namespace

image_enhancement::image_enhancement() = default;
image_enhancement::~image_enhancement() = default;

QImage image_enhancement::image_enhancement_histogram(QImage picture)
{
    return run_filter(picture, "image_enhancement_histogram", [](const cv::Mat& in, cv::Mat& out) {
        std::vector<cv::Mat> channels;
        cv::split(in, channels);
        for (cv::Mat& channel : channels)
            cv::equalizeHist(channel, channel);
        cv::merge(channels, out);
        qDebug("image_enhancement_histogram return");
    });
}

QImage image_enhancement::image_enhancement_lapras(QImage picture)
{
    return run_filter(picture, "image_enhancement_lapras", [](const cv::Mat& in, cv::Mat& out) {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        cv::filter2D(in, out, CV_8U, kernel, cv::Point(-1, -1), 0);
    });
}

QImage image_enhancement::image_enhancement_log(QImage picture)
{
    // The table treats the three colour channels alike, so a 24-bit picture keeps its R, G, B order.
    const cv::Mat in = qimage_to_mat_any_order(picture);
    if (in.empty() || (in.channels() != 3 && in.channels() != 4))
        return QImage();
    try {
        int lowest = 0, highest = 0;
        colour_range(in, lowest, highest);
        const cv::Mat table = log_table(lowest, highest);

        QImage result(in.cols, in.rows, QImage::Format_RGB888);
        if (result.isNull())
            return QImage();
        cv::Mat rgb(result.height(), result.width(), CV_8UC3, result.bits(),
                    static_cast<size_t>(result.bytesPerLine()));
        if (in.channels() == 4) {
            cv::cvtColor(in, rgb, cv::COLOR_BGRA2RGB);
            cv::LUT(rgb, table, rgb);
        } else {
            cv::LUT(in, table, rgb);
        }
        return result;
    } catch (const std::exception& e) {
        qDebug("image_enhancement_log failed: %s", e.what());
        return QImage();
    }
}

QImage image_enhancement::image_enhancement_exposure(QImage picture)
{
    return picture;
}
