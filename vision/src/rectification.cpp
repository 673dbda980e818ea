#include <oskel/rectification.h>

#include "mat_conversion.h"

#include <QDebug>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr int reuse_limit = 30;
constexpr size_t minimum_matches = 50;
constexpr size_t best_matches = 10;

// Grey weights 0.299, 0.587, 0.114 on the first, second and third channel in that order; a fourth
// channel is ignored.
cv::Mat to_grey(const cv::Mat& m)
{
    cv::Mat grey;
    if (m.channels() == 3)
        cv::cvtColor(m, grey, cv::COLOR_RGB2GRAY);
    else if (m.channels() == 4)
        cv::cvtColor(m, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

cv::Mat get_rectification_map(const cv::Mat& A, const cv::Mat& B)
{
    if (A.empty() || B.empty())
        return cv::Mat();
    const cv::Mat grey_b = to_grey(B);
    const cv::Mat grey_a = to_grey(A);
    qDebug("提取特征点");
    if (grey_a.empty() || grey_b.empty())
        return cv::Mat();

    // SIFT with its usual settings stands in for SURF (not built in this OpenCV); 3 layers per octave
    // as before, the octave count follows from the picture size.
    cv::Ptr<cv::SIFT> detector = cv::SIFT::create(0, 3);
    // Detection and description in one pass per picture: SIFT builds the same scale pyramid for
    // both, and separate calls would build it twice.
    std::vector<cv::KeyPoint> keys_b, keys_a;
    cv::Mat descriptors_b, descriptors_a;
    detector->detectAndCompute(grey_b, cv::noArray(), keys_b, descriptors_b);
    detector->detectAndCompute(grey_a, cv::noArray(), keys_a, descriptors_a);
    qDebug("特征点描述");
    if (keys_a.empty() || keys_b.empty() || descriptors_a.empty() || descriptors_b.empty())
        return cv::Mat();

    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                  cv::makePtr<cv::flann::SearchParams>(32, 0.0f, true));
    std::vector<cv::DMatch> matches;
    matcher.match(descriptors_a, descriptors_b, matches);
    std::sort(matches.begin(), matches.end(),
              [](const cv::DMatch& l, const cv::DMatch& r) { return l.distance < r.distance; });
    qDebug("获取最优匹配特征点 %d", int(matches.size()));
    if (matches.size() < minimum_matches)
        return cv::Mat();

    std::vector<cv::Point2f> base_points, target_points;
    for (size_t i = 0; i < best_matches && i < matches.size(); ++i) {
        base_points.push_back(keys_a[size_t(matches[i].queryIdx)].pt);
        target_points.push_back(keys_b[size_t(matches[i].trainIdx)].pt);
    }
    qDebug("获取目标图像到基准图像的投影映射矩阵 %d, %d ", int(target_points.size()), int(base_points.size()));
    if (target_points.empty() || base_points.empty())
        return cv::Mat();

    cv::Mat H = cv::findHomography(target_points, base_points, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    qDebug("get_rectification_map end ");
    return H;
}

// The warp writes straight into the picture that is handed back.
QImage rectify_image_cv(const cv::Mat& A, const cv::Mat& B, const cv::Mat& H)
{
    qDebug("rectify_image_cv");
    if (H.empty() || A.empty() || B.empty()) {
        qDebug("homo is empty");
        return QImage();
    }
    qDebug("配准 %d, %d", B.cols, B.rows);
    // H takes target coordinates to base coordinates, so output pixel p (a target position) is read
    // from A at H * p. Handing H to the warp as a forward transform would read A at H^-1 * p and
    // leave the result displaced from the target by the transform once more.
    picture_output warped(B.rows, B.cols, A.type());
    cv::warpPerspective(A, warped.view, H, B.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    qDebug("rectify_image_cv end");
    return warped.take();
}

QTransform to_transform(const cv::Mat& H)
{
    // QTransform multiplies row vectors, so it holds the transpose of the column-vector homography.
    const auto h = [&H](int r, int c) { return H.at<double>(r, c); };
    return QTransform(h(0, 0), h(1, 0), h(2, 0), h(0, 1), h(1, 1), h(2, 1), h(0, 2), h(1, 2), h(2, 2));
}

} // namespace

struct rectification::matrices
{
    cv::Mat homography;
    cv::Mat last_homography;
};

rectification::rectification()
    : d(std::make_unique<matrices>())
{
}

rectification::~rectification() = default;

QImage rectification::rectify_image(QImage base, QImage target)
{
    qDebug("rectify_image");
    const cv::Mat A = qimage_to_mat(base);
    const cv::Mat B = qimage_to_mat(target);
    try {
        if (!d->homography.empty() && reuse_count < reuse_limit) {
            ++reuse_count;
        } else {
            d->homography = get_rectification_map(A, B);
            reuse_count = 0;
        }
    } catch (const std::exception& e) {
        // A failed search counts like an empty result: the last good homography stays in use.
        qDebug("get_rectification_map failed: %s", e.what());
        d->homography.release();
        reuse_count = 0;
    }
    if (!d->homography.empty())
        d->last_homography = d->homography.clone();
    try {
        return rectify_image_cv(A, B, d->last_homography);
    } catch (const std::exception& e) {
        qDebug("rectify_image_cv failed: %s", e.what());
        return QImage();
    }
}

bool rectification::has_homography() const
{
    return !d->homography.empty();
}

bool rectification::last_homography(QTransform* transform) const
{
    if (d->last_homography.empty())
        return false;
    if (transform)
        *transform = to_transform(d->last_homography);
    return true;
}
