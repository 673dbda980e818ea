// The simulator's infrared stream of a dual camera: the same scene as the visible stream, seen by a
// sensor of its own size, field of view and boresight offset, in a grey heat palette; and the
// running simulator serving it and reporting its geometry in the state line.
#include "frame_stamp.h"
#include "gimbal_state.h"
#include "scene_renderer.h"

#include <varnak/codec.h>

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

namespace {

// Centre of the pixels below the frame stamp that pass `hot`, or (-1, -1) when none do.
template <typename F>
QPointF centroid(const QImage &picture, F hot)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 2 * frame_stamp::block_size(picture.width()) + 2; y < picture.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (hot(line[x])) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

bool red_car(QRgb c) { return qRed(c) > 170 && qGreen(c) < 70 && qBlue(c) < 70; }
bool hot_car(QRgb c) { return qGray(c) >= 245; }

} // namespace

class test_sim_infrared : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The vehicle seen by both sensors sits where the reported geometry puts it, at several places
    // of its loop and with the two channels zoomed differently.
    void infrared_sees_the_same_scene_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("zoom2");
        QTest::addColumn<double>("fov");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("equal zoom") << 1.0 << 1.0 << 55.0 << QPointF(14, -10);
        QTest::newRow("wider sensor") << 1.0 << 1.0 << 70.0 << QPointF(-20, 6);
        QTest::newRow("visible zoomed") << 1.5 << 1.0 << 55.0 << QPointF(14, -10);
    }
    void infrared_sees_the_same_scene()
    {
        QFETCH(double, zoom);
        QFETCH(double, zoom2);
        QFETCH(double, fov);
        QFETCH(QPointF, offset);
        gimbal_state state;
        state.update([&](gimbal_snapshot &s) {
            s.zoom = zoom;
            s.zoom_second = zoom2;
        });
        const scene_renderer visible(640, 360, &state);
        scene_optics optics;
        optics.horizontal_fov_deg = fov;
        optics.offset = offset;
        optics.scene_width = 640;
        optics.scene_height = 360;
        optics.second_channel = true;
        const scene_renderer infrared(320, 256, &state, scene_renderer::palette::thermal, optics);
        const double scale = (320 / fov) / (640 / 60.0);
        QCOMPARE(infrared.scale_to_scene(), scale);
        QCOMPARE(infrared.render(0, 30).size(), QSize(320, 256));

        for (quint32 n : {40u, 120u, 160u}) {
            const QImage v = visible.render(n, 30);
            const QImage r = infrared.render(n, 30);
            // Where each renderer says the car is, related by the reported geometry...
            const QPointF expected = QPointF(160, 128) + offset
                                     + (visible.object_position(n, 30) - QPointF(320, 180)) * scale * zoom2 / zoom;
            QVERIFY((infrared.object_position(n, 30) - expected).manhattanLength() < 0.01);
            // ...and where the pictures show it: the red body and the hot body (both without the
            // windscreen, which pulls the centres the same way).
            const QPointF in_visible = centroid(v, red_car);
            const QPointF in_infrared = centroid(r, hot_car);
            QVERIFY2(in_visible.x() >= 0 && in_infrared.x() >= 0, qPrintable(QString::number(n)));
            const QPointF error =
                in_infrared - (QPointF(160, 128) + offset + (in_visible - QPointF(320, 180)) * scale * zoom2 / zoom);
            QVERIFY2(qAbs(error.x()) < 2.5 && qAbs(error.y()) < 2.5,
                     qPrintable(QStringLiteral("frame %1: car at %2,%3, expected %4,%5")
                                    .arg(n)
                                    .arg(in_infrared.x())
                                    .arg(in_infrared.y())
                                    .arg(expected.x())
                                    .arg(expected.y())));
        }
    }

    // Heat palette: the vehicle is the hottest thing, roofs are warm, fields and bare ground cool.
    void heat_palette()
    {
        const scene_renderer infrared(640, 512, nullptr, scene_renderer::palette::thermal);
        const QImage r = infrared.render(10, 30);
        QVector<int> greys;
        int warm = 0;
        for (int y = 40; y < r.height(); ++y) // below the frame stamp
            for (int x = 0; x < r.width(); ++x) {
                const QRgb c = r.pixel(x, y);
                QCOMPARE(qRed(c), qBlue(c)); // grey
                greys << qGray(c);
                warm += qGray(c) >= 165 && qGray(c) < 245;
            }
        std::sort(greys.begin(), greys.end());
        QVERIFY2(greys[greys.size() / 2] < 110, qPrintable(QString::number(greys[greys.size() / 2])));
        QVERIFY2(warm > greys.size() / 100, qPrintable(QString::number(warm))); // roofs
        QVERIFY(centroid(r, hot_car).x() >= 0);
    }

    // The running simulator serves the infrared stream at its own size for both dual types and
    // reports the geometry; bad geometry is refused at start.
    void simulator_serves_and_reports_infrared_data()
    {
        QTest::addColumn<int>("camera_type");
        QTest::addColumn<QString>("path");
        QTest::newRow("type 2") << 2 << QStringLiteral("/cam/realmonitor?channel=1&subtype=2");
        QTest::newRow("type 7") << 7 << QStringLiteral("/cam/realmonitor?channel=2&subtype=1&proto=Private3");
    }
    void simulator_serves_and_reports_infrared()
    {
        QFETCH(int, camera_type);
        QFETCH(QString, path);
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        sim.start(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"),
                  {"--address", "127.0.28.1", "--camera-type", QString::number(camera_type), "--rtsp-port", "28554",
                   "--gimbal-port", "28000", "--camera-http-port", "0", "--resolution", "320x180", "--fps", "10",
                   "--ir-resolution", "160x128", "--ir-fov", "50", "--ir-offset", "7,-5.5"});
        QVERIFY(sim.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("rtsp ready"), 20000);
        sim.write("state\n");
        QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("\nstate "), 10000);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("ir=(\\d+)x(\\d+) ir_fov=([0-9.]+) ir_offset=([-0-9.]+),([-0-9.]+) "
                                              "ir_scale=([0-9.]+)"))
                .match(QString::fromUtf8(out));
        QVERIFY2(m.hasMatch(), out.constData());
        QCOMPARE(m.captured(1), QStringLiteral("160"));
        QCOMPARE(m.captured(2), QStringLiteral("128"));
        QCOMPARE(m.captured(3).toDouble(), 50.0);
        QCOMPARE(m.captured(4).toDouble(), 7.0);
        QCOMPARE(m.captured(5).toDouble(), -5.5);
        QVERIFY(qAbs(m.captured(6).toDouble() - (160 / 50.0) / (320 / 60.0)) < 1e-5);

        codec second(QStringLiteral("rtsp://127.0.28.1:28554") + path);
        QVERIFY(second.rtsp_connect());
        QTRY_VERIFY_WITH_TIMEOUT(second.decodeVideo() && !second.get_decode_image().isNull(), 20000);
        QCOMPARE(second.get_decode_image().size(), QSize(160, 128));
        second.rtsp_disconnect();
        sim.write("quit\n");
        // A sanitizer build takes its time to wind GStreamer down.
        QVERIFY(sim.waitForFinished(60000));

        QProcess bad;
        // GStreamer's process-lifetime allocations would turn the exit code into the leak checker's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        bad.setProcessEnvironment(env);
        bad.start(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"),
                  {"--address", "127.0.28.1", "--camera-type", "2", "--ir-offset", "7"});
        QVERIFY(bad.waitForFinished(20000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardError().contains("--ir-offset"));
    }
};

QTEST_GUILESS_MAIN(test_sim_infrared)
#include "test_sim_infrared.moc"
