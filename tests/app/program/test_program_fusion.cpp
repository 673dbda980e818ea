#include "app_settings.h"
#include "decode_thread.h"
#include "fusion_view.h"
#include "gimbal_menu.h"
#include "station_state.h"
#include "log_recorder.h"
#include "realtime_view.h"
#include "sim_process.h"
#include "tavrin_widget.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "view.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>

#include <sys/resource.h>

// The fused view of a dual camera through the real main window against gimbal_sim (camera type 2:
// a 1280 x 720 visible stream and a 640 x 512 infrared one with its own field of view and boresight
// offset): the three picture modes from the menu and the key, an alignment that recovers the
// simulator's offset in the worker thread, the view's rate and CPU in fusion, the fallback when the
// infrared stream stops, and the mode kept across a restart.
namespace
{
const QString sim_address = QStringLiteral("127.0.28.10");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

double cpu_seconds()
{
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
}

double state_value(const QString &state, const QString &key, int part = 0)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\b%1=([-0-9.,x]+)").arg(key)).match(state);
    return m.hasMatch() ? m.captured(1).split(QRegularExpression(QStringLiteral("[,x]"))).value(part).toDouble() : qQNaN();
}

// Share of pixels whose channels differ by more than a little: 0 for a grey picture.
double colour_share(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    int coloured = 0, total = 0;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3) {
            const QRgb c = picture.pixel(x, y);
            coloured += qAbs(qRed(c) - qGreen(c)) > 12 || qAbs(qGreen(c) - qBlue(c)) > 12;
            ++total;
        }
    return double(coloured) / total;
}

void write_station_settings()
{
    QFile::remove(config_ini_path());
    QFile::remove(ip_ini_path());
    write_default_settings();
    write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
    write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("127.0.28.11"));
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), QStringLiteral("127.0.28.11"));
    write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
    write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERIP"), QStringLiteral("127.0.28.12"));
}

QString start_sim(sim_process &sim)
{
    return sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"), QStringLiteral("2"),
                      QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--fps"),
                      QStringLiteral("30")});
}

// Connects the window and waits for both streams' pictures and the fusion controller.
fusion_view *connect_live(tervane &w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return nullptr;
    w.ui->tabWidget->setCurrentWidget(w.direct_page);
    QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
    auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
    auto *second = w.view_area->sub_views[1];
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        if (w.controller->state()->video_connected() && live->isVisible() && !live->frame.isNull() && !second->frame.isNull())
            return live->findChild<fusion_view *>(QStringLiteral("fusion_view"));
        QTest::qWait(50);
    }
    return nullptr;
}

// Waits for a new picture in the view (one the view has not had before).
bool next_picture(realtime_view *live, int timeout_ms = 10000)
{
    const qint64 before = live->frame.cacheKey();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeout_ms) {
        QTest::qWait(20);
        if (live->frame.cacheKey() != before && !live->frame.isNull())
            return true;
    }
    return false;
}
} // namespace

class test_program_fusion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        recorder.install();
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(sim_address), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give gimbal_sim "
                  "cap_net_bind_service");
        artefacts = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(artefacts);
        write_station_settings();
    }

    void init()
    {
    }

    void modes_alignment_rate_and_fallback()
    {
        sim_process sim;
        const QString error = start_sim(sim);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        tervane w;
        fusion_view *fusion = connect_live(w);
        QVERIFY(fusion);
        // The menu rows follow the window's language like the other rows.
        QTRY_COMPARE(fusion->mode_label->text(), QStringLiteral("picture"));
        QCOMPARE(fusion->align_button->text(), QStringLiteral("align"));
        w.ui->select_chinese->setChecked(true);
        QTRY_COMPARE(fusion->mode_label->text(), QStringLiteral("画面"));
        QCOMPARE(fusion->mode_box->itemText(2), QStringLiteral("融合"));
        w.ui->select_english->setChecked(true);
        QTRY_COMPARE(fusion->mode_label->text(), QStringLiteral("picture"));
        QCOMPARE(fusion->mode_box->itemText(2), QStringLiteral("fusion"));
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        decode_thread *first_decode = w.view_area->first_decode;
        decode_thread *second_decode = w.view_area->second_decode;
        QCOMPARE(fusion->chosen(), picture_mode::visible);
        QVERIFY(fusion->mode_box && fusion->mode_box->isVisibleTo(live->menu));
        qInfo("live view %dx%d, infrared view %dx%d", live->width(), live->height(),
              w.view_area->sub_views[1]->width(), w.view_area->sub_views[1]->height());

        // Visible: the camera's colours.
        QVERIFY(next_picture(live));
        QVERIFY2(colour_share(live->frame) > 0.3, qPrintable(QString::number(colour_share(live->frame))));
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_mode_visible.png")));

        // Infrared, from the key: grey pictures, at the view's size, and the status line says so.
        QTest::keyClick(live, Qt::Key_F);
        QCOMPARE(fusion->chosen(), picture_mode::infrared);
        QTRY_COMPARE(fusion->shown(), picture_mode::infrared);
        // (A picture decoded before the switch may still come.)
        QTRY_VERIFY(colour_share(live->frame) < 0.02);
        QCOMPARE(live->frame.size(), live->size());
        QCOMPARE(fusion->status_label->text(), QStringLiteral("Infrared"));
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_mode_infrared.png")));
        QCOMPARE(read_setting(config_ini_path(), picture_mode_key()).toString(), QStringLiteral("infrared"));

        // Fusion, from the gimbal menu: colour over the heat picture, the skew reported.
        Q_EMIT fusion->mode_box->activated(2);
        QCOMPARE(fusion->chosen(), picture_mode::fusion);
        QTRY_COMPARE(fusion->shown(), picture_mode::fusion);
        QTRY_VERIFY(fusion->fused_pictures > 0);
        QVERIFY(colour_share(live->frame) > 0.05);
        QTRY_VERIFY(fusion->status_label->text().contains(QRegularExpression(
            QStringLiteral("^Fusion \\(calibration\\), infrared \\d+ ms (older|newer) than the visible picture$"))));
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_mode_calibration.png")));
        // The gimbal menu with its picture rows, as the operator opens it.
        live->menu->show();
        live->menu->raise();
        QVERIFY(fusion->mode_box->isVisibleTo(live->menu) && fusion->align_button->isVisibleTo(live->menu));
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_gimbal_menu.png")));
        live->menu->hide();

        // Align: the search runs once, in the worker, and finds the simulator's boresight offset.
        QSignalSpy finished(fusion, &fusion_view::search_finished);
        QTest::mouseClick(fusion->align_button, Qt::LeftButton);
        QVERIFY(fusion->searching());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(fusion->aligned());
        QVERIFY(fusion->last_search_thread && fusion->last_search_thread != QThread::currentThread());
        qInfo("alignment %.0f ms in the worker", fusion->last_search_ms);
        const QString state = sim.state();
        const double scale = state_value(state, QStringLiteral("ir_scale"));
        const QPointF offset(state_value(state, QStringLiteral("ir_offset"), 0), state_value(state, QStringLiteral("ir_offset"), 1));
        QVERIFY2(scale > 0, qPrintable(state));
        const QPointF boresight = QPointF(320, 256) + offset;
        const QPointF truth = QPointF(640, 360) + (boresight + QPointF(0.5, 0.5) - QPointF(320, 256) - offset) / scale
                              - QPointF(0.5, 0.5);
        const QPointF miss = (fusion->infrared_to_visible(boresight, QSize(640, 512), QSize(1280, 720)) - truth) * scale;
        qInfo("boresight error %.2f infrared pixels", std::hypot(miss.x(), miss.y()));
        QVERIFY2(std::hypot(miss.x(), miss.y()) <= 3.0, qPrintable(QStringLiteral("%1,%2").arg(miss.x()).arg(miss.y())));
        QTRY_VERIFY(fusion->status_label->text().startsWith(QStringLiteral("Fusion (aligned)")));
        QVERIFY(next_picture(live));
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_mode_aligned.png")));

        // The view keeps the stream's rate: over 10 s at 30 pictures a second every fused picture is
        // painted and the decode thread replaces none unseen. The whole program's CPU in fusion
        // against the visible picture alone over the same time.
        const quint64 fused_before = fusion->fused_pictures;
        const quint64 unpainted_before = fusion->fused_unpainted;
        const quint64 replaced_before = first_decode->frames_replaced;
        double cpu = cpu_seconds();
        QTest::qWait(10000);
        const double fusion_cpu = cpu_seconds() - cpu;
        const quint64 fused = fusion->fused_pictures - fused_before;
        const quint64 unpainted = fusion->fused_unpainted - unpainted_before;
        const quint64 replaced = first_decode->frames_replaced - replaced_before;
        Q_EMIT fusion->mode_box->activated(0);
        QTRY_COMPARE(fusion->shown(), picture_mode::visible);
        const quint64 visible_replaced_before = first_decode->frames_replaced;
        cpu = cpu_seconds();
        QTest::qWait(10000);
        const double visible_cpu = cpu_seconds() - cpu;
        qInfo("fusion: %llu pictures in 10 s, %llu fused never painted, %llu replaced unseen by the decode thread",
              fused, unpainted, replaced);
        qInfo("CPU over 10 s: fusion %.2f s, visible %.2f s (%llu replaced), ratio %.2f", fusion_cpu, visible_cpu,
              quint64(first_decode->frames_replaced - visible_replaced_before), fusion_cpu / visible_cpu);
        // The figures themselves are the measurement (printed above); the bounds here must hold on a
        // loaded shared machine and in the sanitizer build (several times slower code), where the
        // GUI thread may miss its turn now and then.
        QVERIFY2(fused >= (sanitized ? 100u : 200u), qPrintable(QString::number(fused)));
        QVERIFY2(unpainted + replaced <= fused / (sanitized ? 4 : 10),
                 qPrintable(QStringLiteral("%1 + %2 of %3").arg(unpainted).arg(replaced).arg(fused)));
        QVERIFY2(fusion_cpu <= 2.5 * visible_cpu, qPrintable(QString::number(fusion_cpu / visible_cpu)));

        // A zoom of the first channel voids the homography: back to the calibration.
        Q_EMIT fusion->mode_box->activated(2);
        QTest::mouseClick(live->zoom_in_button, Qt::LeftButton);
        QVERIFY(!fusion->aligned());
        QTRY_VERIFY(fusion->status_label->text().contains(QStringLiteral("zoom changed")));

        // The infrared stream stops: the view shows the visible stream at once and says why; the
        // link stays up and the visible pictures keep coming after the stream watchdog gave up on
        // the infrared one.
        QTRY_COMPARE(fusion->shown(), picture_mode::fusion);
        sim.send("second stream stop");
        QTRY_COMPARE_WITH_TIMEOUT(fusion->shown(), picture_mode::visible, 10000);
        QVERIFY2(fusion->status_label->text().startsWith(QStringLiteral("Infrared stream stopped: showing the visible picture")),
                 qPrintable(fusion->status_label->text()));
        QVERIFY(fusion->status_label->isVisible());
        QVERIFY(next_picture(live));
        QVERIFY(colour_share(live->frame) > 0.3);
        QVERIFY(live->grab().save(artefacts + QStringLiteral("/fusion_mode_fallback.png")));
        // The watchdog's verdict (8 s without a picture) reaches the GUI thread after the loop ended.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QStringLiteral("second stream stopped; the first stream goes on")), 1,
                                  30000);
        QVERIFY(!second_decode->isRunning());
        QVERIFY(w.controller->state()->video_connected());
        QVERIFY(first_decode->isRunning());
        QVERIFY(next_picture(live));
        QCOMPARE(fusion->shown(), picture_mode::visible);
        QCOMPARE(fusion->chosen(), picture_mode::fusion);
        QCOMPARE(read_setting(config_ini_path(), picture_mode_key()).toString(), QStringLiteral("fusion"));
    }

    // A new program with the same config.ini starts in the mode chosen last.
    void mode_survives_a_restart()
    {
        sim_process sim;
        const QString error = start_sim(sim);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        {
            write_setting(config_ini_path(), picture_mode_key(), QStringLiteral("visible"));
            tervane w;
            fusion_view *fusion = connect_live(w);
            QVERIFY(fusion);
            QCOMPARE(fusion->chosen(), picture_mode::visible);
            auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
            QTest::keyClick(live, Qt::Key_F);
            QTest::keyClick(live, Qt::Key_F);
            QCOMPARE(fusion->chosen(), picture_mode::fusion);
            QTRY_COMPARE(fusion->shown(), picture_mode::fusion);
        }
        QCOMPARE(read_setting(config_ini_path(), picture_mode_key()).toString(), QStringLiteral("fusion"));
        tervane w;
        fusion_view *fusion = connect_live(w);
        QVERIFY(fusion);
        QCOMPARE(fusion->chosen(), picture_mode::fusion);
        QCOMPARE(fusion->mode_box->currentIndex(), 2);
        QTRY_COMPARE(fusion->shown(), picture_mode::fusion);
        QTRY_VERIFY(fusion->fused_pictures > 5);
    }

private:
    log_recorder recorder;
    QString artefacts;
};

QTEST_MAIN(test_program_fusion)
#include "test_program_fusion.moc"
