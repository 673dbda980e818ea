// Per-frame cost of every oskel operation against the raw OpenCV routine on the same matrix, so the
// ratio is what the picture/matrix conversions and the library frame add. Timings of the two are
// interleaved round by round and compared by their medians, which keeps a busy machine from
// favouring either side. Also the PC tracker's per-frame cost at 960 x 540.
//
//   bench_oskel [--rounds N] [--frames N] [--threads N] [--clock wall|cpu]

#include <oskel/image_enhancement.h>
#include <oskel/image_filtrate.h>
#include <oskel/image_fusion.h>
#include <oskel/rectification.h>
#include <oskel/tracking_cv.h>

#include "mat_conversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Wall time is what the operator waits for. On a crowded machine it mostly measures the other
// processes, though; the processor time of this process (all its threads) then measures the work.
bool use_cpu_time = false;

// Both clocks have arbitrary origins, so only differences between two calls mean anything; main
// sets use_cpu_time before any timing, so the two readings of one sample always come from the same
// clock.
double now_ms()
{
    if (use_cpu_time) {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times one call between two now_ms readings; the std::function call costs the same on both sides
// of each comparison.
double milliseconds(const std::function<void()>& work)
{
    const double start = now_ms();
    work();
    return now_ms() - start;
}

// Sorts a copy and averages the two middle values for even counts, e.g. {3, 1, 4, 2} sorts to 1,
// 2, 3, 4 and gives (2 + 3) / 2 = 2.5; callers pass at least one value, since rounds is at least 1
// and frames at least 10.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One line of the printed table: the oskel and raw medians, their fastest samples, and the target
// text printed as it stands.
struct row
{
    const char* name;
    double ours;
    double raw;
    double ours_fastest;
    double raw_fastest;
    const char* target;
};

// Filled in call order by compare and once by the tracker section, and printed in that order at
// the end.
std::vector<row> table;

// One warm-up call each, then `rounds` interleaved pairs, the order alternating every round.
void compare(const char* name, int rounds, const std::function<void()>& ours, const std::function<void()>& raw,
             const char* target = "")
{
    // The warm-up results are discarded so that first-call costs such as allocations stay out of
    // the samples.
    ours();
    raw();
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        // Odd rounds run ours first and even rounds raw first, so any advantage of running second,
        // such as warm caches, is split evenly.
        if (i % 2) {
            a.push_back(milliseconds(ours));
            b.push_back(milliseconds(raw));
        } else {
            b.push_back(milliseconds(raw));
            a.push_back(milliseconds(ours));
        }
    }
    table.push_back({ name, median(a), median(b), *std::min_element(a.begin(), a.end()),
                      *std::min_element(b.begin(), b.end()), target });
    std::fprintf(stderr, "  %s done\n", name);
}

// The same seed always gives the same picture, so runs are comparable. Shapes are centred on a
// random point and may hang over the edges, where the painter clips them; at width 1920 a shape is
// 4 to 195 px wide.
QImage clutter(int width, int height, quint32 seed, int shapes)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(90, 110, 100));
    QRandomGenerator random(seed);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < shapes; ++i) {
        painter.setBrush(QColor(random.bounded(200), random.bounded(256), random.bounded(256)));
        const int w = 4 + random.bounded(width / 10), h = 4 + random.bounded(height / 10);
        const QRect area(random.bounded(width) - w / 2, random.bounded(height) - h / 2, w, h);
        if (random.bounded(2))
            painter.drawRect(area);
        else
            painter.drawEllipse(area);
    }
    return picture;
}

// Keeps the optimiser from dropping a result nobody looks at.
volatile int sink;
// Writing into the volatile sink makes each result observable.
void keep(const QImage& p) { sink = p.width(); }
void keep(const cv::Mat& m) { sink = m.cols; }

// Adding 1 before the log keeps black pixels at log(1) = 0 instead of log(0); min-max
// normalisation then stretches the result to 0..255 before it goes back to 8 bits.
cv::Mat log_reference(const cv::Mat& bgra)
{
    cv::Mat bgr, l, out;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(l, CV_32F, 1.0, 1.0);
    cv::log(l, l);
    cv::normalize(l, l, 0, 255, cv::NORM_MINMAX);
    cv::convertScaleAbs(l, out);
    return out;
}

// Equalises every channel of the matrix on its own, whatever their count, and merges them back.
cv::Mat histogram_reference(const cv::Mat& m)
{
    std::vector<cv::Mat> channels;
    cv::split(m, channels);
    for (cv::Mat& c : channels)
        cv::equalizeHist(c, c);
    cv::Mat out;
    cv::merge(channels, out);
    return out;
}

// With divisor 35, as called below, W and H equal the input size. For 1920 x 1080: cw = 1872, ch =
// 1080 + 166 = 1246, and the window starts at (46, 62), so its lower part falls outside the zoomed
// picture; only the intersection is copied and the rest of cut stays black. Both pictures are then
// scaled to size and blended as 0.8 visible plus 1.0 infrared, saturating at 255.
cv::Mat fusion_reference(const cv::Mat& visible, const cv::Mat& infrared, int divisor, cv::Size size)
{
    const int w0 = visible.cols, h0 = visible.rows;
    const int W = w0 * 35 / divisor, H = h0 * 35 / divisor;
    cv::Mat zoomed;
    cv::resize(visible, zoomed, cv::Size(W, H), 0, 0, cv::INTER_NEAREST);
    const int cw = w0 - w0 / 40, ch = h0 + (2 * h0) / 13;
    const cv::Rect window(cw / 40 + (W - w0) / 2, ch / 20 + (H - h0) / 2, cw, ch);
    cv::Mat cut(ch, cw, zoomed.type(), cv::Scalar::all(0));
    const cv::Rect inside = window & cv::Rect(0, 0, W, H);
    zoomed(inside).copyTo(cut(inside - window.tl()));
    cv::Mat v, r, out;
    cv::resize(cut, v, size, 0, 0, cv::INTER_NEAREST);
    cv::resize(infrared, r, size, 0, 0, cv::INTER_NEAREST);
    cv::addWeighted(v, 0.8, r, 1.0, 0, out);
    return out;
}

// SIFT keeps every feature with 3 layers per octave; FLANN uses 4 kd-trees and 32 checks; the 10
// closest matches feed RANSAC with a 3 px threshold, 2000 iterations and 0.995 confidence, giving
// a homography from points of b to points of a.
cv::Mat search_reference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat ga, gb;
    cv::cvtColor(b, gb, cv::COLOR_RGBA2GRAY);
    cv::cvtColor(a, ga, cv::COLOR_RGBA2GRAY);
    auto sift = cv::SIFT::create(0, 3);
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    sift->detectAndCompute(gb, cv::noArray(), kb, db);
    sift->detectAndCompute(ga, cv::noArray(), ka, da);
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                  cv::makePtr<cv::flann::SearchParams>(32, 0.0f, true));
    std::vector<cv::DMatch> matches;
    matcher.match(da, db, matches);
    std::sort(matches.begin(), matches.end(), [](auto& l, auto& r) { return l.distance < r.distance; });
    std::vector<cv::Point2f> pa, pb;
    for (size_t i = 0; i < 10 && i < matches.size(); ++i) {
        pa.push_back(ka[size_t(matches[i].queryIdx)].pt);
        pb.push_back(kb[size_t(matches[i].trainIdx)].pt);
    }
    return cv::findHomography(pb, pa, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
}

// The machines are shared: the load next to the figures says how far the absolute times can be trusted.
QByteArray load_average()
{
    // The first three fields are the 1, 5 and 15 minute load averages; "unknown" is returned where
    // the file cannot be read.
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').mid(0, 3).join(' ');
}

// Only debug messages are dropped; warnings and worse still reach stderr.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Options are read as name-value pairs; a name given as the last argument has no value and is
    // ignored, as are unknown arguments. Any --clock value other than "cpu" selects wall time.
    int rounds = 41, frames = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::max(10, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--threads"))
            cv::setNumThreads(std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--clock"))
            use_cpu_time = !std::strcmp(argv[i + 1], "cpu");
    }
    // The library's diagnostics would otherwise be timed along with it.
    qInstallMessageHandler(quiet);

    // Printed after parsing, so the thread count reflects --threads.
    std::fprintf(stderr, "preparing pictures (OpenCV %s, %d threads)\n", CV_VERSION, cv::getNumThreads());
    const QByteArray load_before = load_average();
    // The 24-bit copy serves the bilateral filter, which OpenCV accepts only with one or three
    // channels.
    const QImage frame = clutter(1920, 1080, 1, 2500);
    const cv::Mat m = qimage_to_mat(frame);
    const QImage frame24 = frame.convertToFormat(QImage::Format_RGB888);
    const cv::Mat m24 = qimage_to_mat(frame24);

    image_filtrate filters;
    image_enhancement enhancement;
    // Centre 5 minus the four neighbours sums to 1, so flat areas pass unchanged and edges are
    // sharpened.
    const cv::Mat lapras_kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);

    // Each raw lambda repeats the kernel size and parameters of its counterpart; the target is the
    // bound on the ratio of medians.
    compare("image_boxFilter", rounds, [&] { keep(filters.image_boxFilter(frame)); },
            [&] { cv::Mat o; cv::boxFilter(m, o, -1, cv::Size(3, 3)); keep(o); }, "<= 1.1");
    compare("image_gaussianBlur", rounds, [&] { keep(filters.image_gaussianBlur(frame)); },
            [&] { cv::Mat o; cv::GaussianBlur(m, o, cv::Size(3, 3), 1.0, 0.0); keep(o); }, "<= 1.1");
    compare("image_medianBlur", rounds, [&] { keep(filters.image_medianBlur(frame)); },
            [&] { cv::Mat o; cv::medianBlur(m, o, 5); keep(o); }, "<= 1.1");
    compare("image_blur", rounds, [&] { keep(filters.image_blur(frame)); },
            [&] { cv::Mat o; cv::blur(m, o, cv::Size(5, 5)); keep(o); }, "<= 1.1");
    // The bilateral filter is slow, so it gets a quarter of the rounds, e.g. 41 gives 10.
    compare("image_bilateralFilter (24-bit)", std::max(1, rounds / 4),
            [&] { keep(filters.image_bilateralFilter(frame24)); },
            [&] { cv::Mat o; cv::bilateralFilter(m24, o, 5, 10.0, 2.0); keep(o); }, "<= 1.1");
    compare("image_enhancement_histogram", rounds, [&] { keep(enhancement.image_enhancement_histogram(frame)); },
            [&] { keep(histogram_reference(m)); }, "<= 1.1");
    compare("image_enhancement_lapras", rounds, [&] { keep(enhancement.image_enhancement_lapras(frame)); },
            [&] { cv::Mat o; cv::filter2D(m, o, CV_8U, lapras_kernel); keep(o); }, "<= 1.1");
    compare("image_enhancement_log", rounds, [&] { keep(enhancement.image_enhancement_log(frame)); },
            [&] { keep(log_reference(m)); }, "<= 1.1");

    image_fusion fusion;
    const QImage visible = clutter(1920, 1080, 2, 2500);
    const QImage infrared = clutter(640, 512, 3, 300);
    const cv::Mat mv = qimage_to_mat(visible), mi = qimage_to_mat(infrared);
    // The raw side blends 0.8 of the visible picture onto a copy of the frame at full weight.
    compare("image_fusion_roi (whole frame)", rounds, [&] { keep(fusion.image_fusion_roi(0, 0, 1920, 1080, frame, visible)); },
            [&] {
                cv::Mat o = m.clone();
                cv::addWeighted(mv, 0.8, o, 1.0, 0, o);
                keep(o);
            });
    compare("fusion_double_camera (to 640x512)", rounds,
            [&] { keep(fusion.fusion_double_camera(35, visible, infrared, QSize(640, 512))); },
            [&] { keep(fusion_reference(mv, mi, 35, cv::Size(640, 512))); });

    // Registration: the base warped by a known perspective is the target.
    const std::vector<cv::Point2f> from { { 0, 0 }, { 1919, 0 }, { 1919, 1079 }, { 0, 1079 } };
    const std::vector<cv::Point2f> to { { 40, 25 }, { 1890, -10 }, { 1930, 1070 }, { -15, 1050 } };
    cv::Mat target_mat;
    // The corners move by up to 40 px; areas the warp leaves uncovered become black.
    cv::warpPerspective(m, target_mat, cv::getPerspectiveTransform(from, to), m.size());
    const QImage target = mat_to_qimage(target_mat);
    const cv::Mat mt = qimage_to_mat(target);
    rectification registration;
    // Without a homography the cached timing below would have no reference matrix.
    if (registration.rectify_image(frame, target).isNull()) {
        std::fprintf(stderr, "registration found no homography on the benchmark pictures\n");
        return 1;
    }
    QTransform found;
    registration.last_homography(&found);
    // QTransform maps x' = m11 x + m21 y + m31, so its first OpenCV row is m11, m21, m31; the
    // matrix is the transpose of QTransform's layout.
    const cv::Mat H = (cv::Mat_<double>(3, 3) << found.m11(), found.m21(), found.m31(), found.m12(), found.m22(),
                       found.m32(), found.m13(), found.m23(), found.m33());
    compare("rectify_image (cached homography)", rounds,
            [&] {
                if (registration.reuse_count >= 30)
                    registration.rectify_image(frame, target); // a fresh search: not what is timed here
                keep(registration.rectify_image(frame, target));
            },
            [&] {
                cv::Mat o;
                // WARP_INVERSE_MAP makes OpenCV use H directly as the destination-to-source map,
                // so no inversion is done per call.
                cv::warpPerspective(m, o, H, mt.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
                keep(o);
            });
    // Three rounds only, as each call runs a full feature search; setting reuse_count to 30 before
    // each call matches the threshold tested in the cached timing above.
    compare("rectify_image (homography search)", 3,
            [&] {
                registration.reuse_count = 30;
                keep(registration.rectify_image(frame, target));
            },
            [&] { keep(search_reference(m, mt)); });

    // Tracker: a textured square crossing a 960 x 540 scene, one step per frame; the reference is the
    // same KCF configuration stepped on the frame already in B, G, R.
    std::fprintf(stderr, "tracker sequence of %d frames\n", frames);
    const QImage scene = clutter(960, 540, 4, 700);
    const QImage object = clutter(80, 80, 5, 30);
    // Two pixels a frame across and one down, turning at the edges of the scene.
    const auto bounce = [](int travelled, int span) {
        const int phase = travelled % (2 * span);
        return phase < span ? phase : 2 * span - phase;
    };
    // The 80 px object stays inside the scene: x runs 40..840, ending at 920 of 960, and y runs
    // 40..420, ending at 500 of 540.
    const auto position = [&](int i) { return QPoint(40 + bounce(2 * i, 800), 40 + bounce(i, 380)); };
    std::vector<QImage> sequence;
    std::vector<cv::Mat> sequence_bgr;
    // All frames are drawn and converted up front so that none of that is timed; this holds about
    // 3.6 MB per frame, about 1.1 GB at the default 300.
    for (int i = 0; i < frames; ++i) {
        QImage f = scene.copy();
        QPainter(&f).drawImage(position(i), object);
        cv::Mat bgr;
        cv::cvtColor(qimage_to_mat(f), bgr, cv::COLOR_BGRA2BGR);
        sequence.push_back(f);
        sequence_bgr.push_back(bgr);
    }
    tracking_cv tracker;
    // The tracker is started on the object's known first position and size.
    tracker.update_track_window(sequence[0], position(0).x(), position(0).y(), 80, 80);
    cv::legacy::TrackerKCF::Params params;
    params.detect_thresh = 0.3f;
    auto raw_tracker = cv::legacy::TrackerKCF::create(params);
    cv::Rect2d raw_box(position(0).x(), position(0).y(), 80, 80);
    raw_tracker->init(sequence_bgr[0], raw_box);
    raw_tracker->update(sequence_bgr[0], raw_box); // learns from the marked frame, as tracking_cv does
    std::vector<double> ours, raw;
    int tracked = 0, raw_tracked = 0;
    double worst_error = 0;
    // Frame 0 was used to start both trackers, so the loop yields frames - 1 samples of each.
    for (int i = 1; i < frames; ++i) {
        double x = 0, y = 0, w = 0, h = 0;
        QImage out;
        bool raw_ok = false;
        const auto step_ours = [&] { out = tracker.refresh_frame(sequence[size_t(i)], x, y, w, h); };
        const auto step_raw = [&] { raw_ok = raw_tracker->update(sequence_bgr[size_t(i)], raw_box); };
        if (i % 2) {
            ours.push_back(milliseconds(step_ours));
            raw.push_back(milliseconds(step_raw));
        } else {
            raw.push_back(milliseconds(step_raw));
            ours.push_back(milliseconds(step_ours));
        }
        // Only an RGB888 result counts as tracked; the error compares the reported x, y with the
        // top-left corner where the object was drawn.
        if (out.format() == QImage::Format_RGB888) {
            ++tracked;
            worst_error = std::max(worst_error, std::hypot(x - position(i).x(), y - position(i).y()));
        }
        // The bool adds 0 or 1.
        raw_tracked += raw_ok;
    }
    // This target is an absolute time, not a ratio; the ratio columns are still printed for it.
    table.push_back({ "tracking_cv::refresh_frame (960x540)", median(ours), median(raw),
                      *std::min_element(ours.begin(), ours.end()), *std::min_element(raw.begin(), raw.end()),
                      "median <= 10 ms" });

    // The ratio of the fastest runs is the one least disturbed by other work on a shared machine.
    std::printf("| operation (1920x1080 RGB32 unless noted) | oskel median ms | raw OpenCV median ms | ratio of medians "
                "| ratio of fastest | target |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const row& r : table)
        std::printf("| %s | %.2f | %.2f | %.3f | %.3f | %s |\n", r.name, r.ours, r.raw, r.ours / r.raw,
                    r.ours_fastest / r.raw_fastest, r.target);
    std::printf("\ntracker: %d of %d frames tracked (reference %d), largest position error %.1f px\n", tracked,
                frames - 1, raw_tracked, worst_error);
    // Sorting in place is safe because the medians were already taken; index size * 9 / 10 is the
    // 90th percentile, e.g. 269 of 299 samples.
    std::sort(ours.begin(), ours.end());
    std::sort(raw.begin(), raw.end());
    std::printf("tracker per-frame ms: oskel fastest %.2f, 90th percentile %.2f; raw fastest %.2f, 90th percentile %.2f\n",
                ours.front(), ours[ours.size() * 9 / 10], raw.front(), raw[raw.size() * 9 / 10]);
    std::printf("rounds per operation: %d (bilateral %d, search 3); OpenCV %s with %d threads; %s\n", rounds,
                std::max(1, rounds / 4), CV_VERSION, cv::getNumThreads(),
                use_cpu_time ? "processor time of the process" : "wall time");
    // Comparing the load before and after shows whether other work shared the machine during the
    // run.
    std::printf("load average before: %s, after: %s\n", load_before.constData(), load_average().constData());
    return 0;
}
