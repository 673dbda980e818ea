// The fused live view's costs on the simulator's two sensors: the per-frame step (a 1280 x 720 view
// of a 1920 x 1080 visible and a 640 x 512 infrared picture) against the plain scaling of the visible
// picture to the view in the same run, and the one-off alignment with its error at the simulator's
// known boresight offset. Medians of interleaved rounds; OpenCV limited to one thread.
//
//   taskset -c 0 bench_fusion_view [--rounds N] [--align-rounds N]

#include <oskel/fusion_alignment.h>
#include <oskel/fusion_blender.h>

#include "gimbal_state.h"
#include "scene_renderer.h"

#include <QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time of this thread: on a shared machine the wall clock also counts the time the
// thread waited for a core.
double cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

volatile int sink = 0;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 301, align_rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(3, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--align-rounds"))
            align_rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    cv::setNumThreads(1);
    qInstallMessageHandler(quiet);

    gimbal_state state;
    state.update([](gimbal_snapshot& s) { s.tilt_deg = -2.0; });
    const scene_renderer visible_scene(1920, 1080, &state);
    scene_optics optics;
    optics.horizontal_fov_deg = 55.0;
    optics.offset = QPointF(14, -10);
    optics.scene_width = 1920;
    optics.scene_height = 1080;
    optics.second_channel = true;
    const scene_renderer infrared_scene(640, 512, &state, scene_renderer::palette::thermal, optics);
    const QImage visible = visible_scene.render(90, 30);
    const QImage infrared = infrared_scene.render(90, 30);

    // Alignment, as the worker runs it.
    std::vector<double> align_ms;
    fusion_alignment::outcome found;
    for (int i = 0; i < align_rounds; ++i) {
        const double t0 = now_ms();
        found = fusion_alignment::align(visible, infrared);
        align_ms.push_back(now_ms() - t0);
    }
    if (!found.found) {
        std::fprintf(stderr, "alignment failed: %s\n", qPrintable(found.failure));
        return 1;
    }
    const double scale = infrared_scene.scale_to_scene();
    const QPointF boresight = QPointF(320, 256) + optics.offset;
    const QPointF truth = QPointF(960, 540) + (boresight + QPointF(0.5, 0.5) - QPointF(320, 256) - optics.offset) / scale
                          - QPointF(0.5, 0.5);
    const QPointF miss = (found.infrared_to_visible.map(boresight) - truth) * scale;
    const double error_px = std::hypot(miss.x(), miss.y());

    // Per frame: fused view against scaling the visible picture to the view (what the view costs
    // without fusion).
    fusion_blender blender;
    blender.use_homography(found.infrared_to_visible, found.visible_size, found.infrared_size);
    const QSize view(1280, 720);
    const cv::Mat v(visible.height(), visible.width(), CV_8UC4, const_cast<uchar*>(visible.constBits()),
                    size_t(visible.bytesPerLine()));
    std::vector<double> fuse_ms, scale_ms, fuse_cpu, scale_cpu;
    for (int i = 0; i < rounds; ++i) {
        double t0 = now_ms(), c0 = cpu_ms();
        const QImage fused = blender.fuse(visible, infrared, view);
        fuse_ms.push_back(now_ms() - t0);
        fuse_cpu.push_back(cpu_ms() - c0);
        sink += fused.constBits()[i % 1000];
        t0 = now_ms();
        c0 = cpu_ms();
        cv::Mat scaled;
        cv::resize(v, scaled, cv::Size(view.width(), view.height()), 0, 0, cv::INTER_LINEAR);
        scale_ms.push_back(now_ms() - t0);
        scale_cpu.push_back(cpu_ms() - c0);
        sink += scaled.data[i % 1000];
    }
    const double fuse = median(fuse_cpu), plain = median(scale_cpu);
    std::printf("fusion view 1280x720 from 1920x1080 + 640x512, 1 OpenCV thread, %d rounds (medians)\n", rounds);
    std::printf("  fuse per frame        %7.2f ms processor, %7.2f ms wall (bound 6 ms processor: %s)\n", fuse,
                median(fuse_ms), fuse <= 6.0 ? "met" : "MISSED");
    std::printf("  plain visible scaling %7.2f ms processor, %7.2f ms wall (cv::resize, same run); ratio %.2f\n",
                plain, median(scale_ms), fuse / plain);
    std::printf("alignment (%d rounds)   %7.0f ms (median; bound 1000 ms: %s), worst %0.f ms\n", align_rounds,
                median(align_ms), median(align_ms) <= 1000.0 ? "met" : "MISSED",
                *std::max_element(align_ms.begin(), align_ms.end()));
    std::printf("  boresight error       %7.2f infrared px (bound 3: %s)\n", error_px, error_px <= 3.0 ? "met" : "MISSED");
    return 0;
}
