// The decode thread: its picture pipeline and watchdog rule as plain functions, and the thread itself
// against the simulator's real RTSP stream.
#include "app_settings.h"
#include "basic_view.h"
#include "realtime_view.h"
#include "decode_thread.h"
#include "gimbal_control.h"
#include "picture_menu.h"
#include "station_state.h"
#include "sim_process.h"
#include "tervane.h"
#include "video_watchdog.h"
#include "view.h"

#include <oskel/image_enhancement.h>
#include <oskel/image_filtrate.h>
#include <oskel/tracking_cv.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>

#include <QActionGroup>
#include <QtTest>

namespace {

// A picture with structure in every direction, so a turn, a filter or a swapped order all show.
QImage test_card(int w, int h)
{
    QImage card(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            card.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
    }
    return card;
}

// Every "stop decode thread" line together with whether the link still counted as up at that moment.
QList<bool> stop_lines_link_up;
QtMessageHandler previous_handler = nullptr;
// The link state the log watcher reports with each stop line.
station_state *watched_state = nullptr;

void watch_log(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("stop decode thread")))
        stop_lines_link_up << (watched_state && watched_state->video_connected());
    if (previous_handler)
        previous_handler(type, context, message);
}

const QString sim_address = QStringLiteral("127.0.7.1");
const QString sim_url = QStringLiteral("rtsp://127.0.7.1:8554/live");

} // namespace

class test_decode_thread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previous_handler = qInstallMessageHandler(watch_log); }

    void pipeline_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("enhance");
        QTest::addColumn<bool>("invert");
        QTest::newRow("nothing chosen") << QString() << QString() << false;
        QTest::newRow("unknown names") << QStringLiteral("sharpen") << QStringLiteral("Log") << false;
        QTest::newRow("turned") << QString() << QString() << true;
        QTest::newRow("median then log") << QStringLiteral("median_blur") << QStringLiteral("log") << false;
        QTest::newRow("box, histogram, turned") << QStringLiteral("box_filter") << QStringLiteral("histogram") << true;
        QTest::newRow("gaussian") << QStringLiteral("gaussian_blur") << QString() << false;
        QTest::newRow("average, lapras") << QStringLiteral("average_blur") << QStringLiteral("lapras") << false;
    }

    // The expected picture is built here step by step from the library calls, in the documented order.
    void pipeline()
    {
        QFETCH(QString, filter);
        QFETCH(QString, enhance);
        QFETCH(bool, invert);
        image_filtrate f;
        image_enhancement e;
        const QImage decoded = test_card(64, 48);
        const QSize size(40, 30);

        QImage expected = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (invert)
            expected = expected.mirrored(true, true);
        const QHash<QString, QImage (image_filtrate::*)(QImage)> filters = {
            {"box_filter", &image_filtrate::image_boxFilter},
            {"gaussian_blur", &image_filtrate::image_gaussianBlur},
            {"median_blur", &image_filtrate::image_medianBlur},
            {"average_blur", &image_filtrate::image_blur}};
        const QHash<QString, QImage (image_enhancement::*)(QImage)> enhancements = {
            {"histogram", &image_enhancement::image_enhancement_histogram},
            {"lapras", &image_enhancement::image_enhancement_lapras},
            {"log", &image_enhancement::image_enhancement_log}};
        if (filters.contains(filter))
            expected = (f.*filters[filter])(expected);
        if (enhancements.contains(enhance))
            expected = (e.*enhancements[enhance])(expected);

        const frame_selection chosen{filter, enhance, invert};
        const QImage got = decode_thread::process(decoded, size, chosen, f, e);
        QCOMPARE(got.size(), size);
        QCOMPARE(got, expected);

        if (filter == QLatin1String("median_blur") && enhance == QLatin1String("log")) {
            // The other order gives another picture, so the comparison above does tell the order.
            const QImage swapped = f.image_medianBlur(e.image_enhancement_log(decoded.scaled(size)));
            QVERIFY(swapped != got);
        }
    }

    void pipeline_drops_what_cannot_be_shown()
    {
        image_filtrate f;
        image_enhancement e;
        QVERIFY(decode_thread::process(QImage(), QSize(40, 30), {}, f, e).isNull());
        QVERIFY(decode_thread::process(test_card(8, 8), QSize(0, 30), {}, f, e).isNull());
        QVERIFY(decode_thread::process(test_card(8, 8), QSize(), {}, f, e).isNull());
    }

    void watchdog_rule_data()
    {
        // Decode outcomes as "second:+" (picture) or "second:-" (none); the second at which the stream
        // first counts as lost, -1 never.
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("lost_at");
        QTest::newRow("never a picture: lost after more than 8 s") << "0:- 5:- 8:- 9:- 10:-" << 9;
        QTest::newRow("exactly 8 s is not yet lost") << "3:- 8:-" << -1;
        QTest::newRow("a picture restarts the count") << "6:+ 12:- 14:- 15:-" << 15;
        QTest::newRow("pictures every few seconds: never lost") << "4:+ 8:+ 12:+ 16:+ 20:- 24:+ 28:-" << -1;
        QTest::newRow("long stream, then a stall") << "1:+ 2:+ 100:+ 101:- 108:- 109:-" << 109;
    }

    void watchdog_rule()
    {
        QFETCH(QString, events);
        QFETCH(int, lost_at);
        video_watchdog watchdog(0);
        int lost = -1;
        for (const QString &event : events.split(QLatin1Char(' '))) {
            const QStringList parts = event.split(QLatin1Char(':'));
            if (watchdog.expired(parts[1] == QLatin1String("+"), parts[0].toInt()) && lost < 0)
                lost = parts[0].toInt();
        }
        QCOMPARE(lost, lost_at);
    }

    // The operator's menu sets what the loop reads, and shows what is set.
    void picture_menu_selections()
    {
        basic_view screen(nullptr);
        decode_thread thread(nullptr, nullptr);
        screen.show_pictures_of(&thread);
        picture_menu menu(&thread);
        auto pick = [](QActionGroup *group, const QString &name) {
            for (QAction *a : group->actions()) {
                if (a->data().toString() == name)
                    a->trigger();
            }
        };
        pick(menu.filters, QStringLiteral("median_blur"));
        pick(menu.enhancements, QStringLiteral("log"));
        menu.invert_action->trigger();
        frame_selection now = thread.selection();
        QCOMPARE(now.filter_name, QStringLiteral("median_blur"));
        QCOMPARE(now.enhance_name, QStringLiteral("log"));
        QVERIFY(now.invert);

        pick(menu.filters, QString());
        QCOMPARE(thread.selection().filter_name, QString());
        // Changed elsewhere: the menu marks the current state when it opens, "none" for unknown names.
        thread.set_enhance_name(QStringLiteral("lapras"));
        thread.set_filter_name(QStringLiteral("sharpen"));
        thread.set_invert(false);
        Q_EMIT menu.aboutToShow();
        QCOMPARE(menu.enhancements->checkedAction()->data().toString(), QStringLiteral("lapras"));
        QCOMPARE(menu.filters->checkedAction()->data().toString(), QString());
        QVERIFY(!menu.invert_action->isChecked());
        QVERIFY(!thread.selection().invert);
    }

    // Pictures at the view's size, selections and resizes taken from the GUI thread, the watchdog on a
    // stalled stream, and a restart after it.
    void live_stream_watchdog_and_restart()
    {
        sim_process sim;
        const QString failed = sim.start(sim_address);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec first(sim_url);
        // Connects are retried: a starved simulator may miss the codec's 1 s answer time-out.
        QTRY_VERIFY_WITH_TIMEOUT(first.rtsp_connect(), 30000);
        codec second(QStringLiteral("rtsp://127.0.7.1:8554/live"));

        basic_view screen(nullptr);
        screen.resize(160, 120);
        basic_view other_screen(nullptr);
        station_state state;
        watched_state = &state;
        const auto forget_state = qScopeGuard([] { watched_state = nullptr; });
        decode_thread thread(&first, &state);
        screen.show_pictures_of(&thread);
        decode_thread partner(&second, &state);
        other_screen.show_pictures_of(&partner);
        // The partner's own watchdog stays out of the way: only the first stream stalls here.
        partner.set_watchdog_limit(1000);
        thread.set_partner(&partner);
        QSignalSpy delivered(&thread, &decode_thread::send_img);
        QSignalSpy lost(&thread, &decode_thread::video_lost);

        state.set_video_connected(true);
        state.set_camera_type(camera_type_dual_j7t4d);
        thread.start_decode();
        partner.start_decode();
        const qint64 started_ns = decode_thread::steady_now_ns();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.count() >= 5, 15000);
        QCOMPARE(screen.frame.size(), QSize(160, 120));
        // Each delivered picture says when the decoder produced it.
        const qint64 decoded_ns = thread.decoded_at_ns();
        QVERIFY(decoded_ns >= started_ns && decoded_ns <= decode_thread::steady_now_ns());
        QTRY_VERIFY(thread.decoded_at_ns() > decoded_ns);

        // A resize and a selection made in the GUI thread reach the loop.
        screen.resize(100, 50);
        thread.set_invert(true);
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame.size(), QSize(100, 50), 5000);
        QCOMPARE(thread.selection().invert, true);

        // The stream stalls: after more than 8 s both threads stop, and only then is the link lost.
        stop_lines_link_up.clear();
        sim.signal(SIGSTOP);
        QElapsedTimer stalled;
        stalled.start();
        QVERIFY(lost.wait(30000));
        QVERIFY2(stalled.elapsed() >= 7000, qPrintable(QString::number(stalled.elapsed())));
        QVERIFY(!thread.isRunning());
        QVERIFY(!partner.isRunning());
        // The decoder itself converted at the view's size after the resize, not at the stream's.
        QCOMPARE(first.get_decode_image().size(), QSize(100, 50));
        QCOMPARE(first.width, 320);
        QVERIFY(!state.video_connected());
        QCOMPARE(state.camera_type(), int(camera_type_none));
        QVERIFY(!stop_lines_link_up.isEmpty());
        for (bool up : stop_lines_link_up)
            QVERIFY2(up, "a thread was stopped after the link had been marked lost");
        QCOMPARE(lost.count(), 1);

        // Reconnected as the connection manager would: the same thread delivers to the same view again.
        sim.signal(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(first.rtsp_connect(), 30000);
        state.set_video_connected(true);
        const int before = delivered.count();
        thread.start_decode();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.count() >= before + 5, 15000);
        QCOMPARE(screen.frame.size(), QSize(100, 50));
        thread.stop_decode();
        QVERIFY(state.video_connected());
        QCOMPARE(lost.count(), 1);
    }

    // Tracking on the PC: once the operator has boxed a target in the first view, the decode thread
    // steps the tracker and the picture comes with its box; the GUI thread only paints it and steers
    // the gimbal after it. The second view shares the tracker but never steps it.
    void pc_tracker_steps_in_the_decode_thread()
    {
        sim_process sim;
        const QString failed = sim.start(QStringLiteral("127.0.13.5"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString url = QStringLiteral("rtsp://127.0.13.5:8554/live");
        gimbal_control controller;
        controller.first_codec->reset_url(url);
        controller.second_codec->reset_url(url);
        QTRY_VERIFY_WITH_TIMEOUT(controller.first_codec->rtsp_connect(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.second_codec->rtsp_connect(), 30000);
        controller.gimbal_settings->hardware_track = false;
        QSignalSpy sent(controller.gimbal_settings, &gimbal_settings::writeData_sig);

        realtime_view first(nullptr, &controller);
        first.view_id = 0;
        realtime_view second(nullptr, &controller);
        second.view_id = 1;
        decode_thread first_thread(controller.first_codec, controller.state());
        decode_thread second_thread(controller.second_codec, controller.state());
        first.set_decode_thread(&first_thread);
        second.set_decode_thread(&second_thread);
        for (realtime_view *v : {&first, &second}) {
            v->resize(320, 240);
            v->show();
        }
        first_thread.start_decode();
        second_thread.start_decode();
        QTRY_VERIFY_WITH_TIMEOUT(!first.frame.isNull() && !second.frame.isNull(), 15000);

        controller.track_mode = true;
        for (const auto &[type, buttons, at] : {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, QPoint(110, 80)},
                                                std::tuple{QEvent::MouseButtonRelease, Qt::NoButton, QPoint(210, 160)}}) {
            QMouseEvent event(type, at, first.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(&first, &event);
        }
        QVERIFY(controller.tracker->track_started);
        QTRY_VERIFY_WITH_TIMEOUT(first_thread.frames_tracked >= 10, 15000);
        // The picture on screen went through the tracker, and its box steered the gimbal.
        QTRY_VERIFY_WITH_TIMEOUT(!first.frame.isNull() && first_thread.tracked_picture_key() == first.frame.cacheKey(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sent.count() >= 3, 5000);
        const QRectF box = first_thread.tracked_box();
        QVERIFY2(!box.isEmpty() && QRectF(first.rect()).intersects(box), "no box came with the picture");
        QVERIFY2(QRectF(QPointF(0, 0), QSizeF(first.frame.size())).contains(box.center()), "box outside the picture");
        QCOMPARE(second_thread.frames_tracked.load(), quint64(0));
        QCOMPARE(second_thread.tracked_picture_key(), qint64(0));

        // Tracking switched off: pictures go straight to the view again.
        controller.track_mode = false;
        first.update();
        QTRY_VERIFY_WITH_TIMEOUT(first_thread.tracked_picture_key() == 0, 5000);
        // Counted once the thread has seen the switch: a step already under way may still finish.
        const quint64 tracked = first_thread.frames_tracked;
        QThread::msleep(300);
        QVERIFY(first_thread.frames_tracked <= tracked + 2);
        first_thread.stop_decode();
        second_thread.stop_decode();
        controller.tracker->close_track();
    }

    // A GUI thread that is busy for a second gets one picture afterwards, not thirty.
    void one_picture_in_flight()
    {
        sim_process sim;
        const QString failed = sim.start(sim_address);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec source(sim_url);
        QTRY_VERIFY_WITH_TIMEOUT(source.rtsp_connect(), 30000);
        basic_view screen(nullptr);
        screen.resize(320, 240);
        decode_thread thread(&source, nullptr);
        screen.show_pictures_of(&thread);
        QSignalSpy delivered(&thread, &decode_thread::send_img);
        thread.start_decode();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.count() >= 3, 15000);

        const quint64 replaced_before = thread.frames_replaced;
        const int before = delivered.count();
        QThread::msleep(1500);  // the GUI thread blocked, as in a slow camera call
        QCoreApplication::processEvents();
        QCOMPARE(delivered.count(), before + 1);
        QVERIFY2(thread.frames_replaced - replaced_before >= 10,
                 qPrintable(QString::number(thread.frames_replaced - replaced_before)));
        thread.stop_decode();
    }

    // The view area torn down while pictures arrive: the threads stop before the views go.
    void view_area_closes_while_pictures_arrive()
    {
        sim_process sim;
        const QString failed = sim.start(sim_address);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        gimbal_control controller;
        controller.first_codec->reset_url(sim_url);
        controller.second_codec->reset_url(sim_url);
        QTRY_VERIFY_WITH_TIMEOUT(controller.first_codec->rtsp_connect(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.second_codec->rtsp_connect(), 30000);
        for (int round = 0; round < 2; ++round) {
            auto *area = new view(nullptr, &controller);
            area->resize(640, 480);
            area->show();
            controller.state()->set_video_connected(true);
            controller.state()->set_camera_type(camera_type_dual_jxrm);
            QSignalSpy first_frames(area->first_decode, &decode_thread::send_img);
            QSignalSpy second_frames(area->second_decode, &decode_thread::send_img);
            area->start_view();
            QTRY_VERIFY_WITH_TIMEOUT(first_frames.count() >= 3 && second_frames.count() >= 3, 15000);
            if (round == 1) {
                // Pictures still queued for the views when they go.
                QThread::msleep(200);
            }
            delete area;
        }
    }

    // The whole main window closed while both streams deliver: the threads end before the views and the
    // decoders they use are gone.
    void main_window_closes_while_pictures_arrive()
    {
        sim_process sim;
        const QString failed = sim.start(sim_address);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        // Every endpoint on this test's own loopback address: nothing may reach a real device address.
        for (const char *key : {"/TAVRIN_TCP/IP", "/TAVRIN_RTSP/IP", "/CLOUD_TCP/IP", "/CLOUD_RTSP/IP"})
            write_setting(ip_ini_path(), QString::fromLatin1(key), sim_address);
        auto *w = new tervane;
        w->show();
        w->controller->first_codec->reset_url(sim_url);
        w->controller->second_codec->reset_url(sim_url);
        QTRY_VERIFY_WITH_TIMEOUT(w->controller->first_codec->rtsp_connect(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->controller->second_codec->rtsp_connect(), 30000);
        QSignalSpy first_frames(w->view_area->first_decode, &decode_thread::send_img);
        QSignalSpy second_frames(w->view_area->second_decode, &decode_thread::send_img);
        w->controller->state()->set_camera_type(camera_type_dual_j7t4d);
        w->controller->state()->set_video_connected(true);
        Q_EMIT w->controller->send_connect();
        QTRY_VERIFY_WITH_TIMEOUT(first_frames.count() >= 3 && second_frames.count() >= 3, 15000);
        QVERIFY(w->close());
        delete w;
    }
};

QTEST_MAIN(test_decode_thread)
#include "test_decode_thread.moc"
