#include <oskel/fusion_alignment.h>

#include <oskel/rectification.h>

#include "mat_conversion.h"

#include <QDebug>
#include <QLineF>
#include <QVector>
#include <QPolygonF>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace {

// A homography from ten matches can be found and still be nonsense (folded, mirrored, or squeezing
// the infrared frame to a sliver): the infrared frame must land as a convex, unmirrored quadrilateral
// of a sensible size, overlapping the visible picture.
bool plausible(const QTransform& h, QSize infrared, QSize visible)
{
    const QPointF corners[4] = {{0, 0}, {double(infrared.width()), 0},
                                {double(infrared.width()), double(infrared.height())},
                                {0, double(infrared.height())}};
    QPolygonF quad;
    for (const QPointF& c : corners) {
        const double w = h.m13() * c.x() + h.m23() * c.y() + h.m33();
        if (!(w > 1e-6))
            return false;
        const QPointF p = h.map(c);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
        quad << p;
    }
    double area = 0.0;
    int positive = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF a = quad[i], b = quad[(i + 1) % 4], c = quad[(i + 2) % 4];
        const double turn = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        positive += turn > 0;
        area += a.x() * b.y() - b.x() * a.y();
    }
    area /= 2.0;
    const double visible_area = double(visible.width()) * visible.height();
    if (positive != 4 || area < visible_area / 50.0 || area > visible_area * 50.0)
        return false;
    return quad.boundingRect().intersects(QRectF(QPointF(0, 0), QSizeF(visible)));
}

// The picture without a margin of a tenth of its size on every side.
QRect inner(const QRect& all)
{
    return all.adjusted(all.width() / 10, all.height() / 10, -all.width() / 10, -all.height() / 10);
}

// One search with the visible picture resampled to `work_width`: the homography found (infrared
// to full visible coordinates), or none.
bool search_at(const QImage& visible, const QImage& infrared, int work_width, QTransform* found)
{
    work_width = qBound(16, work_width, visible.width());
    const QImage work = work_width == visible.width()
                            ? visible
                            : visible.scaledToWidth(work_width, Qt::SmoothTransformation);
    // Cameras draw their overlays (time, counters, reticle) along the edges, in the same place in
    // both sensors' pictures whatever the scene: matched with each other they would pull the
    // homography towards the overlay instead of the landscape. Only the inner part is searched.
    const QRect work_inner = inner(work.rect());
    const QRect infrared_inner = inner(infrared.rect());

    // The visible picture is the base, the infrared one the target: the homography found maps
    // infrared coordinates to (working) visible coordinates.
    rectification search;
    search.rectify_image(work.copy(work_inner), infrared.copy(infrared_inner));
    QTransform h;
    if (!search.has_homography() || !search.last_homography(&h))
        return false;
    *found = QTransform::fromTranslate(-infrared_inner.x(), -infrared_inner.y()) * h
             * QTransform::fromTranslate(work_inner.x(), work_inner.y())
             * QTransform::fromScale(double(visible.width()) / work.width(), double(visible.height()) / work.height());
    return plausible(*found, infrared.size(), visible.size());
}

// Infrared pixels per visible pixel around the infrared picture's centre.
double infrared_per_visible(const QTransform& h, QSize infrared)
{
    const QPointF centre(infrared.width() / 2.0, infrared.height() / 2.0);
    const QLineF across(h.map(centre - QPointF(50, 0)), h.map(centre + QPointF(50, 0)));
    return across.length() > 0 ? 100.0 / across.length() : 0.0;
}

cv::Mat grey_of(const QImage& picture)
{
    const cv::Mat in = qimage_to_mat(picture);
    cv::Mat grey;
    if (in.channels() == 4)
        cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
    else if (in.channels() == 3)
        cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat inner_mask(const cv::Mat& picture)
{
    const QRect r = inner(QRect(0, 0, picture.cols, picture.rows));
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8U);
    mask(cv::Rect(r.x(), r.y(), r.width(), r.height())).setTo(255);
    return mask;
}

// The search keeps only its ten closest matches, and a homography fitted to ten points that sit
// close together can be far off at the other end of the picture. With that homography as a guide,
// every infrared key point is paired with the most alike visible key point near where the guide puts
// it, and the homography is fitted again (RANSAC) to all those pairs, spread over the whole picture.
// `h` maps infrared to full visible coordinates; the visible picture is searched at `work_width`.
bool refine(const QImage& visible, const QImage& infrared, int work_width, QTransform* h)
{
    constexpr double radius = 12.0; // working pixels around the guide's prediction
    constexpr int minimum_pairs = 20;
    try {
        const QImage work = visible.scaledToWidth(qBound(16, work_width, visible.width()), Qt::SmoothTransformation);
        const cv::Mat grey_work = grey_of(work);
        const cv::Mat grey_ir = grey_of(infrared);
        if (grey_work.empty() || grey_ir.empty())
            return false;
        const QTransform to_work = QTransform::fromScale(double(work.width()) / visible.width(),
                                                         double(work.height()) / visible.height());
        const QTransform guide = *h * to_work;

        cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3);
        std::vector<cv::KeyPoint> keys_work, keys_ir;
        cv::Mat desc_work, desc_ir;
        sift->detectAndCompute(grey_work, inner_mask(grey_work), keys_work, desc_work);
        sift->detectAndCompute(grey_ir, inner_mask(grey_ir), keys_ir, desc_ir);
        if (keys_work.empty() || keys_ir.empty())
            return false;

        // Visible key points by grid cell, so each infrared one looks only at its neighbourhood.
        const int cell = int(radius);
        const int columns = work.width() / cell + 1;
        const int rows = work.height() / cell + 1;
        std::vector<std::vector<int>> grid(size_t(columns) * rows);
        for (size_t i = 0; i < keys_work.size(); ++i) {
            const int cx = qBound(0, int(keys_work[i].pt.x) / cell, columns - 1);
            const int cy = qBound(0, int(keys_work[i].pt.y) / cell, rows - 1);
            grid[size_t(cy) * columns + cx].push_back(int(i));
        }
        std::vector<cv::Point2f> from_ir, to_work_points;
        for (size_t i = 0; i < keys_ir.size(); ++i) {
            const QPointF predicted = guide.map(QPointF(keys_ir[i].pt.x, keys_ir[i].pt.y));
            const int cx = int(predicted.x()) / cell;
            const int cy = int(predicted.y()) / cell;
            double best = std::numeric_limits<double>::max();
            int best_index = -1;
            for (int y = cy - 1; y <= cy + 1; ++y) {
                for (int x = cx - 1; x <= cx + 1; ++x) {
                    if (x < 0 || y < 0 || x >= columns || y >= rows)
                        continue;
                    for (int j : grid[size_t(y) * columns + x]) {
                        const cv::Point2f at = keys_work[size_t(j)].pt;
                        if (std::hypot(at.x - predicted.x(), at.y - predicted.y()) > radius)
                            continue;
                        const double distance = cv::norm(desc_ir.row(int(i)), desc_work.row(j), cv::NORM_L2);
                        if (distance < best) {
                            best = distance;
                            best_index = j;
                        }
                    }
                }
            }
            if (best_index >= 0) {
                from_ir.push_back(keys_ir[i].pt);
                to_work_points.push_back(keys_work[size_t(best_index)].pt);
            }
        }
        if (int(from_ir.size()) < minimum_pairs)
            return false;
        std::vector<uchar> inliers;
        const cv::Mat fitted = cv::findHomography(from_ir, to_work_points, cv::RANSAC, 3.0, inliers, 2000, 0.995);
        const int agree = int(std::count(inliers.begin(), inliers.end(), uchar(1)));
        qDebug("fusion_alignment: %d pairs, %d agree", int(from_ir.size()), agree);
        // Right, some hundreds agree; a wrong guide still pairs every key point with some neighbour,
        // and a few of those pairs agree by chance.
        if (fitted.empty() || agree < 2 * minimum_pairs || agree < int(from_ir.size()) * 15 / 100)
            return false;
        const auto m = [&fitted](int r, int c) { return fitted.at<double>(r, c); };
        const QTransform in_work(m(0, 0), m(1, 0), m(2, 0), m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2));
        const QTransform result = in_work * to_work.inverted();
        if (!plausible(result, infrared.size(), visible.size()))
            return false;
        *h = result;
        return true;
    } catch (const std::exception& e) {
        qDebug("fusion_alignment: refinement failed: %s", e.what());
        return false;
    }
}

} // namespace

fusion_alignment::outcome fusion_alignment::align(const QImage& visible, const QImage& infrared, int work_width)
{
    outcome result;
    if (visible.isNull() || infrared.isNull()) {
        result.failure = QStringLiteral("no picture to align");
        return result;
    }
    // A first search at a guessed scale finds the sensors' real scale and a rough homography; the
    // refinement then works with the visible picture at the infrared picture's scale, where the same
    // corners look most alike. Only a homography that many key points across both pictures agree
    // with counts: ten matches alone can agree on nonsense. Each guess costs a search, so the
    // likeliest scales come first.
    QVector<int> widths;
    if (work_width > 0)
        widths << work_width;
    for (const int guess : {infrared.width(), infrared.width() * 3 / 2, infrared.width() * 2}) {
        const int w = qMin(visible.width(), guess);
        if (!widths.contains(w))
            widths << w;
    }
    QTransform h;
    bool found = false;
    bool rough = false;
    for (const int width : widths) {
        QTransform guess;
        if (!search_at(visible, infrared, width, &guess))
            continue;
        rough = true;
        const int matched_width = qRound(visible.width() * infrared_per_visible(guess, infrared.size()));
        if (refine(visible, infrared, matched_width, &guess)) {
            h = guess;
            found = true;
            break;
        }
    }
    if (!found) {
        result.failure = rough ? QStringLiteral("too few features agree on one alignment")
                               : QStringLiteral("too few matching features between the visible and the infrared picture");
        return result;
    }
    result.found = true;
    result.infrared_to_visible = h;
    result.visible_size = visible.size();
    result.infrared_size = infrared.size();
    return result;
}
