// The simulator's video source that the decoder tests and the benchmark rely on: the frame stamp,
// the scene following the gimbal, the replay of a recorded stream, and the refused-port message.
#include "annexb_reader.h"
#include "frame_stamp.h"
#include "gimbal_state.h"
#include "scene_renderer.h"

#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

class test_codec_sim_scene : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stamp_round_trip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<quint32>("number");
        QTest::newRow("smallest") << 160 << 0u;
        QTest::newRow("all bits") << 320 << 0xffffffffu;
        QTest::newRow("full hd") << 1920 << 0x80000001u;
    }
    void stamp_round_trip()
    {
        QFETCH(int, width);
        QFETCH(quint32, number);
        const scene_renderer scene(width, width * 9 / 16);
        QImage picture = scene.render(number, 30);
        quint32 read = 0;
        QVERIFY(frame_stamp::read(picture, &read));
        QCOMPARE(read, number);
        // A damaged stamp is refused rather than misread.
        const int block = frame_stamp::block_size(width);
        const bool check_white = !(number >> 31);
        QPainter(&picture).fillRect(0, block, block, block, check_white ? Qt::black : Qt::white);
        QVERIFY(!frame_stamp::read(picture, &read));
        QVERIFY(!frame_stamp::read(QImage(), &read));
    }

    void scene_moves_and_follows_the_gimbal()
    {
        gimbal_state state;
        const scene_renderer scene(320, 240, &state);
        const QImage a = scene.render(0, 30);
        QVERIFY(scene.render(15, 30) != a); // the vehicle drives on

        // Panning right by 6 degrees moves the landscape left by 6 * 320 / 60 = 32 pixels.
        state.update([](gimbal_snapshot &s) { s.pan_deg = 6.0; });
        const QImage panned = scene.render(0, 30);
        const QRect probe(200, 150, 40, 40); // clear of the stamp and of the vehicle at frame 0
        QCOMPARE(panned.copy(probe.translated(-32, 0)), a.copy(probe));

        state.update([](gimbal_snapshot &s) {
            s.pan_deg = 0.0;
            s.zoom = 2.0;
        });
        QVERIFY(scene.render(0, 30).copy(probe) != a.copy(probe));
        quint32 n = 0;
        QVERIFY(frame_stamp::read(scene.render(7, 30), &n)); // the stamp is not zoomed
        QCOMPARE(n, 7u);
    }

    void annexb_split_into_pictures()
    {
        const QByteArray sps("\x00\x00\x00\x01\x67\x42", 6);
        const QByteArray pps("\x00\x00\x00\x01\x68\xce", 6);
        const QByteArray idr_first("\x00\x00\x01\x65\x88\x11", 6);  // first_mb_in_slice 0
        const QByteArray idr_second("\x00\x00\x01\x65\x40\x22", 6); // a later slice of the same picture
        const QByteArray p_first("\x00\x00\x00\x01\x41\x9a", 6);
        const QByteArray aud("\x00\x00\x00\x01\x09\xf0", 6);
        const QVector<QByteArray> units =
            annexb_reader::split(sps + pps + idr_first + idr_second + p_first + aud + p_first);
        QCOMPARE(units.size(), 3);
        QCOMPARE(units[0], sps + pps + idr_first + idr_second);
        QCOMPARE(units[1], p_first);
        QCOMPARE(units[2], aud + p_first);
        QVERIFY(annexb_reader::split(sps + pps).isEmpty());
    }

    void busy_rtsp_port_is_reported_in_one_line()
    {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress(QStringLiteral("127.0.0.19")), 0));
        const QString port = QString::number(occupant.serverPort());
        QProcess sim;
        sim.start(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"),
                  {"--address", "127.0.0.19", "--rtsp-port", port, "--resolution", "160x120"});
        QVERIFY(sim.waitForFinished(20000));
        QVERIFY(sim.exitCode() != 0);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("127.0.0.19:") + port) && error.contains("RTSP") &&
                     error.contains("--rtsp-port"),
                 qPrintable(error));
        QVERIFY(!sim.readAllStandardOutput().contains("rtsp ready"));
    }
};

QTEST_GUILESS_MAIN(test_codec_sim_scene)
#include "test_codec_sim_scene.moc"
