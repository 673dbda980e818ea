// The live view against the simulated gimbal (command port) and camera (HTTP), run in this process on
// 127.0.9.10: every mouse gesture and button is checked by the frames that reach the gimbal.
#include "realtime_view.h"

#include "app_settings.h"
#include "gimbal_command_server.h"
#include "gimbal_control.h"
#include "gimbal_menu.h"
#include "gimbal_state.h"
#include "dialog_answerer.h"
#include "station_state.h"
#include "http_camera_server.h"
#include "tab_b4700.h"
#include "tab_pellam.h"
#include "uploadProgressWidget.h"
#include "video_backup.h"
#include "view.h"

#include <oskel/tracking_cv.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "low_port_namespace.h"

#include <memory>

namespace {
const QString device_address = QStringLiteral("127.0.9.10");
constexpr quint16 gimbal_port = 2000;
const QSize view_size(800, 600);

// One frame as the gimbal applied it: command id, destination and the parameter bytes.
struct command
{
    int id = -1;
    int dest = -1;
    QByteArray params;
    int u8(int i) const { return i < params.size() ? int(static_cast<unsigned char>(params.at(i))) : -1; }
    int s16(int i) const { return qint16(quint16(u8(i)) | quint16(u8(i + 1) << 8)); }
};

command decode(const QByteArray &frame)
{
    command c;
    c.dest = frame.size() > 14 ? int(static_cast<unsigned char>(frame.at(14))) : -1;
    c.id = frame.size() > 15 ? int(static_cast<unsigned char>(frame.at(15))) : -1;
    c.params = frame.mid(16);
    return c;
}

constexpr int id_fix_point_zoom = 0x01;
constexpr int id_gimbal_control = 0x04;
constexpr int id_start_track = 0x05;
constexpr int id_camera_mode = 0x10;
constexpr int id_zoom = 0x12;
constexpr int id_fix_point_focus = 0x14;
constexpr int id_software_track = 0x16;
constexpr int id_calculate = 0xF0;

void send_mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QImage test_picture()
{
    QImage picture(view_size, QImage::Format_RGB32);
    picture.fill(QColor(40, 60, 40));
    QPainter p(&picture);
    p.fillRect(QRect(300, 220, 120, 90), QColor(230, 200, 40));
    p.fillRect(QRect(330, 240, 40, 40), QColor(20, 20, 160));
    return picture;
}
} // namespace

class test_realtime_view : public QObject
{
    Q_OBJECT

    gimbal_state state;
    std::unique_ptr<gimbal_command_server> gimbal;
    std::unique_ptr<http_camera_server> camera;
    std::unique_ptr<gimbal_control> controller;
    std::unique_ptr<view> area;
    realtime_view *views[2] = {nullptr, nullptr};
    QList<command> commands;
    bool camera_ports = false;

    QList<command> with_id(int id) const
    {
        QList<command> out;
        for (const command &c : commands) {
            if (c.id == id)
                out << c;
        }
        return out;
    }

    // Frames still in flight reach the simulator within this; a command that should not come does
    // not come in it either.
    void settle() { QTest::qWait(400); }

    void check_track(const command &c, int cx, int cy, int w, int h, int dest)
    {
        QCOMPARE(c.dest, dest);
        QCOMPARE(c.s16(0), cx);
        QCOMPARE(c.s16(2), cy);
        QCOMPARE(c.u8(4), w);
        QCOMPARE(c.u8(5), h);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<QList<IdentifyObject *>>();
        gimbal = std::make_unique<gimbal_command_server>(&state, 1);
        QVERIFY(gimbal->listen(QHostAddress(device_address), gimbal_port));
        connect(gimbal.get(), &gimbal_command_server::frame_applied, this,
                [this](const QByteArray &frame) { commands << decode(frame); });
        camera = std::make_unique<http_camera_server>(&state);
        http_camera_options options;
        options.address = device_address;
        options.ports = {80};
        options.camera_type = camera_type_single;
        camera_ports = camera->start(options);

        controller = std::make_unique<gimbal_control>();
        controller->state()->set_connection_mode(1);
        controller->state()->set_camera_type(camera_type_single);
        controller->state()->set_direct({device_address, QString::number(gimbal_port), device_address});
        QVERIFY(controller->reset_ip());
        QTRY_VERIFY_WITH_TIMEOUT(controller->gimbal_settings->tcp_link->getIsConnected(), 8000);

        area = std::make_unique<view>(nullptr, controller.get());
        area->resize(1000, 700);
        area->show();
        for (int i = 0; i < 2; ++i) {
            views[i] = static_cast<realtime_view *>(area->sub_views[i]);
            views[i]->open();
        }
    }

    void init()
    {
        controller->state()->set_connection_mode(1);
        controller->state()->set_camera_type(camera_type_single);
        area->full_screen = false;
        controller->track_mode = false;
        controller->show_objects = false;
        controller->gimbal_settings->hardware_track = true;
        for (realtime_view *v : views) {
            v->setFixedSize(view_size);
            v->open();
            v->update_view();
        }
        settle();
        commands.clear();
    }

    void cleanupTestCase()
    {
        area.reset();
        controller.reset();
    }

    // Outside tracking mode the left button steers from the timer's first tick on: a click never
    // moves the gimbal, a hold sends the position (in +-10000 units) until the release.
    void steering_press_and_hold()
    {
        realtime_view *v = views[0];
        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(600, 150));
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(600, 150));
        QTest::qWait(700);
        QCOMPARE(with_id(id_gimbal_control).size(), 0);

        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(600, 150));
        QTRY_VERIFY(with_id(id_gimbal_control).size() >= 2);
        const command first = with_id(id_gimbal_control).first();
        QCOMPARE(first.dest, 0x0F);
        QCOMPARE(first.s16(0), 5000);
        QCOMPARE(first.s16(2), 5000);
        // Moving while held changes what the following commands carry.
        send_mouse(v, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(100, 525));
        QTRY_VERIFY(with_id(id_gimbal_control).last().s16(0) == -7500);
        QCOMPARE(with_id(id_gimbal_control).last().s16(2), -7500);
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(100, 525));
        settle();
        const int after_release = with_id(id_gimbal_control).size();
        QTest::qWait(500);
        QCOMPARE(with_id(id_gimbal_control).size(), after_release);
        QVERIFY(!controller->control_timer.isActive());
    }

    // A view that is hidden, loses the focus or loses the mouse grab while the button is held never
    // sees the release: steering must end there, not run on every 50 ms.
    void steering_stops_without_release_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("focus") << "focus";
        QTest::newRow("grab") << "grab";
    }
    void steering_stops_without_release()
    {
        QFETCH(QString, loss);
        realtime_view *v = views[0];
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        area->activateWindow();
        v->setFocus();
        QTRY_VERIFY(v->hasFocus());
        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(600, 150));
        QTRY_VERIFY(with_id(id_gimbal_control).size() >= 1);
        if (loss == "hidden") {
            v->close();
        } else if (loss == "focus") {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(v, &out);
        } else {
            other.grabMouse();
        }
        QTRY_VERIFY(!controller->control_timer.isActive());
        QVERIFY(!v->press_timer.isActive());
        settle();
        const int stopped = with_id(id_gimbal_control).size();
        QTest::qWait(500);
        QCOMPARE(with_id(id_gimbal_control).size(), stopped);
        other.releaseMouse();
        v->releaseMouse();
    }

    // Box selection in tracking mode: centre in 1/8192 of the view, half sizes in 1/1024 held at
    // 255, destination by view id, the same box whichever way it is dragged.
    void box_selection_data()
    {
        QTest::addColumn<int>("view_id");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QList<int>>("expected"); // cx, cy, w, h, dest
        QTest::newRow("drag down-right") << 0 << QPoint(100, 100) << QPoint(300, 250) << QList<int>{2048, 2389, 128, 128, 0x0F};
        QTest::newRow("drag up-left") << 0 << QPoint(300, 250) << QPoint(100, 100) << QList<int>{2048, 2389, 128, 128, 0x0F};
        QTest::newRow("second view") << 1 << QPoint(300, 250) << QPoint(100, 100) << QList<int>{2048, 2389, 128, 128, 0x1F};
        QTest::newRow("click on empty video") << 0 << QPoint(400, 300) << QPoint(400, 300) << QList<int>{4096, 4096, 0, 0, 0x0F};
        QTest::newRow("wider than half the view") << 0 << QPoint(0, 0) << QPoint(600, 300) << QList<int>{3072, 2048, 255, 255, 0x0F};
    }
    void box_selection()
    {
        QFETCH(int, view_id);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QList<int>, expected);
        controller->track_mode = true;
        realtime_view *v = views[view_id];
        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
        QTRY_COMPARE(with_id(id_start_track).size(), 1);
        check_track(with_id(id_start_track).first(), expected[0], expected[1], expected[2], expected[3], expected[4]);
        settle();
        QCOMPARE(with_id(id_gimbal_control).size(), 0);
        QCOMPARE(commands.size(), 1);
    }

    // Tracking on the PC: the first view hands the dragged box to the tracker (no gimbal tracking
    // command), paints what the tracker returns and steers the gimbal after it; a click without a
    // drag is refused by the tracker.
    void box_selection_on_the_pc()
    {
        controller->track_mode = true;
        controller->gimbal_settings->hardware_track = false;
        realtime_view *v = views[0];
        v->recv_img(test_picture());
        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(300, 220));
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(420, 310));
        QVERIFY(controller->tracker->track_started);
        const QImage shown = v->grab().toImage();
        QTRY_VERIFY(with_id(id_software_track).size() >= 1);
        const command follow = with_id(id_software_track).first();
        QCOMPARE(follow.u8(4), 1);
        // Box centre (360, 265) of 800 x 600: (360 / 800 * 20000 - 10000, 265 / 600 * 20000 - 10000).
        QVERIFY2(qAbs(follow.s16(0) - (-1000)) <= 200, qPrintable(QString::number(follow.s16(0))));
        QVERIFY2(qAbs(follow.s16(2) - (-1166)) <= 200, qPrintable(QString::number(follow.s16(2))));
        QCOMPARE(with_id(id_start_track).size(), 0);
        // The tracker draws its box in red.
        QCOMPARE(shown.pixelColor(300, 265).red() > 200 && shown.pixelColor(300, 265).green() < 60, true);

        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(500, 500));
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(500, 500));
        QVERIFY(!controller->tracker->track_started);
        settle();
        QCOMPARE(with_id(id_start_track).size(), 0);
        controller->tracker->close_track();
        v->recv_img(QImage());
    }

    // Double clicks: left zooms on the point (steer units, view's destination), right resets the
    // zoom with its first press and then focuses on the point (1/8192 units, first channel).
    void double_click_zoom_and_focus_data()
    {
        QTest::addColumn<int>("view_id");
        QTest::newRow("first view") << 0;
        QTest::newRow("second view") << 1;
    }
    void double_click_zoom_and_focus()
    {
        QFETCH(int, view_id);
        realtime_view *v = views[view_id];
        const QPoint at(600, 150);
        send_mouse(v, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
        QTRY_COMPARE(with_id(id_fix_point_zoom).size(), 1);
        const command zoom = with_id(id_fix_point_zoom).first();
        QCOMPARE(zoom.dest, int(dest_for_view(view_id)));
        QCOMPARE(zoom.s16(0), 5000);
        QCOMPARE(zoom.s16(2), 5000);

        commands.clear();
        const QPoint focus_at(200, 450);
        send_mouse(v, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, focus_at);
        send_mouse(v, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, focus_at);
        send_mouse(v, QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, focus_at);
        send_mouse(v, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, focus_at);
        QTRY_COMPARE(commands.size(), 2);
        QCOMPARE(commands[0].id, id_zoom);
        QCOMPARE(commands[0].u8(0), 4);
        QCOMPARE(commands[1].id, id_fix_point_focus);
        QCOMPARE(commands[1].dest, 0x0F);
        QCOMPARE(commands[1].s16(0), 2048);
        QCOMPARE(commands[1].s16(2), 6144);
    }

    // Keys reach the view's keyboard handler, which zooms the channel of the view it belongs to.
    void keys_zoom_the_views_own_channel_data()
    {
        QTest::addColumn<int>("view_id");
        QTest::newRow("first view") << 0;
        QTest::newRow("second view") << 1;
    }
    void keys_zoom_the_views_own_channel()
    {
        QFETCH(int, view_id);
        realtime_view *v = views[view_id];
        commands.clear();
        QTest::keyPress(v, Qt::Key_J);
        QTest::keyRelease(v, Qt::Key_J);
        QTRY_COMPARE(with_id(id_zoom).size(), 2);
        const QList<command> zooms = with_id(id_zoom);
        QCOMPARE(zooms[0].u8(0), 1);
        QCOMPARE(zooms[1].u8(0), 3);
        QCOMPARE(zooms[0].dest, int(dest_for_view(view_id)));
        QCOMPARE(zooms[1].dest, int(dest_for_view(view_id)));
    }

    // Recognised objects are painted where the stream's pixels land in the view, numbered, with
    // apostrophes removed from the label; a click inside one (as painted) tracks that object, and so
    // does picking it by number.
    void objects_drawn_and_tracked()
    {
        controller->first_codec->width = 1600;
        controller->first_codec->height = 1200;
        IdentifyObject car;
        car.left = 800;
        car.top = 600;
        car.right = 1200;
        car.bottom = 900;
        car.label = QStringLiteral("driver's car");
        IdentifyObject far;
        far.left = 100;
        far.top = 100;
        far.right = 200;
        far.bottom = 160;
        far.label = QStringLiteral("post");
        controller->objects = {&far, &car};
        controller->show_objects = true;
        realtime_view *v = views[0];
        v->recv_img(test_picture());
        const QImage shown = v->grab().toImage();
        QCOMPARE(car.label, QStringLiteral("drivers car"));
        // The car's box is at (400, 300) - (600, 450) in the view.
        QCOMPARE(shown.pixelColor(500, 300), QColor(0, 122, 204));
        QCOMPARE(shown.pixelColor(400, 400), QColor(0, 122, 204));
        QCOMPARE(shown.pixelColor(500, 320), QColor(40, 60, 40));
        QCOMPARE(shown.pixelColor(50, 50), QColor(0, 122, 204)); // "post" at (50, 50)

        controller->track_mode = true;
        send_mouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(520, 330));
        send_mouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(520, 330));
        QTRY_COMPARE(with_id(id_start_track).size(), 1);
        // View box centre (500, 375): (5120, 5120); half sizes of 200 x 150 in 800 x 600: 128, 128.
        check_track(with_id(id_start_track).first(), 5120, 5120, 128, 128, 0x0F);

        commands.clear();
        controller->track_by_index(1);
        controller->track_by_index(2);
        controller->track_by_index(-1);
        // Both live views hear the pick: the first sends to the first channel, the second to its own.
        QTRY_COMPARE(with_id(id_start_track).size(), 2);
        settle();
        QCOMPARE(with_id(id_start_track).size(), 2);
        QList<int> dests;
        for (const command &c : with_id(id_start_track)) {
            check_track(c, 5120, 5120, 128, 128, c.dest);
            dests << c.dest;
        }
        std::sort(dests.begin(), dests.end());
        QCOMPARE(dests, (QList<int>{0x0F, 0x1F}));

        // Before the stream size is known nothing is drawn.
        controller->first_codec->width = 0;
        controller->track_mode = false;
        const QImage unsized = v->grab().toImage();
        QCOMPARE(unsized.pixelColor(500, 300), QColor(40, 60, 40));
        controller->objects.clear();
        v->recv_img(QImage());
    }

    // Which controls a view shows, by size, id, full screen and camera type.
    void visibility_data()
    {
        QTest::addColumn<int>("view_id");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("type");
        // controls, focus enabled, full-screen button, normal-screen icon, superposition, power
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("large first view") << 0 << QSize(800, 600) << false << 1 << QList<bool>{true, true, true, false, false, false};
        QTest::newRow("small tile") << 0 << QSize(200, 140) << false << 1 << QList<bool>{false, true, true, false, false, false};
        QTest::newRow("full screen") << 0 << QSize(800, 600) << true << 1 << QList<bool>{false, true, true, true, false, false};
        QTest::newRow("B4700") << 0 << QSize(800, 600) << false << 3 << QList<bool>{true, true, true, false, false, true};
        QTest::newRow("B4700 full screen") << 0 << QSize(800, 600) << true << 3 << QList<bool>{false, true, true, true, false, false};
        QTest::newRow("second view") << 1 << QSize(800, 600) << false << 2 << QList<bool>{true, false, false, false, true, false};
        QTest::newRow("second view full screen") << 1 << QSize(800, 600) << true << 2 << QList<bool>{false, false, false, false, false, false};
    }
    void visibility()
    {
        QFETCH(int, view_id);
        QFETCH(QSize, size);
        QFETCH(bool, full);
        QFETCH(int, type);
        QFETCH(QList<bool>, expected);
        area->full_screen = full;
        controller->state()->set_camera_type(type);
        realtime_view *v = views[view_id];
        v->setFixedSize(size);
        v->update_view();
        for (QPushButton *b : {v->capture_button, v->video_button, v->down_button, v->back_button, v->heading_button,
                               v->focus_add_button, v->focus_auto_button, v->focus_sub_button, v->zoom_in_button,
                               v->zoom_out_button, v->track_button, v->camera_attribute_button})
            QCOMPARE(b->isVisible(), expected[0]);
        QCOMPARE(v->focus_add_button->isEnabled(), expected[1]);
        QCOMPARE(v->focus_sub_button->isEnabled(), expected[1]);
        QCOMPARE(v->full_screen_button->isVisible(), expected[2]);
        if (view_id == 0)
            QCOMPARE(v->full_screen_icon.endsWith(QLatin1String("/normal_screen_dark.png")), expected[3]);
        QCOMPARE(v->superposition_button->isVisible(), expected[4]);
        QCOMPARE(v->power_button->isVisible(), expected[5]);
        // The column: s = H / 20, button k at (W - s, s (k + 1) 1.2).
        const int s = size.height() / 20;
        QCOMPARE(v->capture_button->geometry(), QRect(size.width() - s, int(s * 3 * 1.2), s, s));
        QCOMPARE(v->camera_attribute_button->geometry(), QRect(size.width() - 27, size.height() - 55, 27, 27));
    }

    // The camera attribute button opens the B4700 panel or the HTTP camera's panel, none in cloud mode
    // or for an unknown camera, and always the gimbal menu.
    void attribute_panels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("panel");
        QTest::newRow("HTTP camera") << 1 << 1 << "pellam";
        QTest::newRow("B4700") << 1 << 3 << "b4700";
        QTest::newRow("cloud relay") << 2 << 1 << "";
        QTest::newRow("unknown camera") << 1 << 4 << "";
    }
    void attribute_panels()
    {
        QFETCH(int, mode);
        QFETCH(int, type);
        QFETCH(QString, panel);
        if (!camera_ports && !panel.isEmpty())
            QSKIP("the panels read the camera on port 80, which cannot be bound here");
        controller->state()->set_connection_mode(mode);
        controller->state()->set_camera_type(type);
        realtime_view *v = views[0];
        v->camera_attribute_button_slot();
        QVERIFY(v->attribute_panel_open);
        QVERIFY(v->menu->isVisible());
        QCOMPARE(v->pellam_panel->isVisible(), panel == "pellam");
        QCOMPARE(v->b4700_panel->isVisible(), panel == "b4700");
        v->camera_attribute_button_slot();
        QVERIFY(!v->menu->isVisible());
        QVERIFY(!v->pellam_panel->isVisible());
        QVERIFY(!v->b4700_panel->isVisible());
    }

    // The controller's button reports change the icons; "video" also drives the recording clock.
    void button_state_icons()
    {
        controller->state()->set_backup(false);
        struct step
        {
            const char *button;
            bool on;
            QString realtime_view::*icon;
            const char *expected;
        };
        const step steps[] = {
            {"capture", true, &realtime_view::capture_icon, "shot.png"},
            {"capture", false, &realtime_view::capture_icon, "shot_dark.png"},
            {"video", true, &realtime_view::video_icon, "stop_dark.png"},
            {"video", false, &realtime_view::video_icon, "start_dark.png"},
            {"track", true, &realtime_view::track_icon, "tracked.png"},
            {"track", false, &realtime_view::track_icon, "track_dark.png"},
        };
        for (const step &s : steps) {
            Q_EMIT controller->send_button_state(QString::fromLatin1(s.button), s.on);
            for (realtime_view *v : views) {
                QCOMPARE(v->*(s.icon), QStringLiteral(":/tervane/icons/") + QLatin1String(s.expected));
                if (QLatin1String(s.button) == QLatin1String("video"))
                    QCOMPARE(v->recording_timer.isActive(), s.on);
            }
        }
        QTest::mousePress(views[1]->superposition_button, Qt::LeftButton);
        QVERIFY(views[1]->overlay_on);
        QVERIFY(views[1]->overlay_icon.endsWith(QLatin1String("/open.png")));
        QTest::mousePress(views[1]->superposition_button, Qt::LeftButton);
        QVERIFY(!views[1]->overlay_on);
    }

    // The overlay buttons reach the gimbal: zoom press and release with the view's destination, back
    // moves the gimbal home, calibrate from the gimbal menu.
    void overlay_buttons_reach_the_gimbal()
    {
        state.update([](gimbal_snapshot &s) {
            s.pan_deg = 40.0;
            s.tilt_deg = -30.0;
        });
        QTest::mousePress(views[1]->zoom_in_button, Qt::LeftButton);
        QTest::mouseRelease(views[1]->zoom_in_button, Qt::LeftButton);
        QTRY_COMPARE(with_id(id_zoom).size(), 2);
        QCOMPARE(with_id(id_zoom)[0].u8(0), 1);
        QCOMPARE(with_id(id_zoom)[1].u8(0), 3);
        QCOMPARE(with_id(id_zoom)[0].dest, 0x1F);
        QTest::mousePress(views[0]->back_button, Qt::LeftButton);
        QTRY_VERIFY(state.snapshot().pan_deg == 0.0 && state.snapshot().tilt_deg == 0.0);
        QTest::mousePress(views[0]->menu->calibrate_button, Qt::LeftButton);
        QTRY_COMPARE(with_id(id_calculate).size(), 1);
    }

    // Each overlay button is one operator action (the capture button only when upload is off; the
    // attribute and superposition buttons change the view only). The track button is the tracking
    // mode without a one-key track: the operator then boxes the target.
    void overlay_button_actions()
    {
        using a = operator_action;
        for (realtime_view *v : views) {
            const QList<QPair<QPushButton *, operator_action>> rows = {
                {v->video_button, a::toggle_video},    {v->down_button, a::go_down},
                {v->back_button, a::go_back},          {v->heading_button, a::follow_head},
                {v->focus_add_button, a::focus_add},   {v->focus_auto_button, a::focus_auto},
                {v->focus_sub_button, a::focus_sub},   {v->track_button, a::track_mode},
                {v->zoom_in_button, a::zoom_in},       {v->zoom_out_button, a::zoom_out},
                {v->full_screen_button, a::full_screen},
            };
            for (const auto &row : rows)
                QVERIFY2(v->button_actions.value(row.first, a::none) == row.second,
                         qPrintable(row.first->toolTip()));
            QCOMPARE(v->button_actions.size(), rows.size());
            // The power button asks first (see power_off_asks_first).
            for (QPushButton *b : {v->capture_button, v->camera_attribute_button, v->superposition_button, v->power_button})
                QVERIFY(!v->button_actions.contains(b));
        }

        commands.clear();
        controller->track_mode = false;
        QTest::mousePress(views[1]->track_button, Qt::LeftButton);
        QTest::mouseRelease(views[1]->track_button, Qt::LeftButton);
        QVERIFY(controller->track_mode);
        QCOMPARE(views[1]->track_icon, QStringLiteral(":/tervane/icons/tracked.png"));
        QTest::mousePress(views[1]->track_button, Qt::LeftButton);
        QTest::mouseRelease(views[1]->track_button, Qt::LeftButton);
        QVERIFY(!controller->track_mode);
        settle();
        QCOMPARE(with_id(id_start_track).size(), 0);
    }

    // Powering the camera off asks first ("No" the default): a "No" sends nothing to the camera, a
    // "Yes" sends the command and shows the camera's answer.
    void power_off_asks_first()
    {
        auto power_requests = [this] {
            int n = 0;
            for (const auto &r : camera->requests())
                n += r.target.contains("powerOff");
            return n;
        };
        const int before = power_requests();
        {
            dialog_answerer no(QMessageBox::No);
            QTest::mousePress(views[0]->power_button, Qt::LeftButton);
            QCOMPARE(no.texts, QStringList{"Power the camera off? It has to be switched on again at the gimbal."});
            QCOMPARE(no.defaults.value(0), QMessageBox::No);
        }
        QTest::qWait(200);
        QCOMPARE(power_requests(), before);
        {
            dialog_answerer yes(QMessageBox::Yes);
            QTest::mousePress(views[0]->power_button, Qt::LeftButton);
            QCOMPARE(yes.texts.value(1), QStringLiteral("The camera is powering off."));
        }
        QCOMPARE(power_requests(), before + 1);
    }

    // One backup owner: both views hear the camera confirm recording, only the first stream's view
    // records, into one file; the stop ends it.
    void backup_follows_the_confirmed_recording()
    {
        QTemporaryDir folder;
        write_setting(config_ini_path(), QStringLiteral("/BACKUPPATH"), folder.path());
        controller->state()->set_backup(true);
        QVERIFY(views[0]->backup_recorder);
        QVERIFY(!views[1]->backup_recorder);
        // The backup is the codec's record sink; the raw-record device stays free for other callers.
        QVERIFY(!controller->first_codec->raw_record_device);
        Q_EMIT controller->send_button_state(QStringLiteral("video"), true);
        QVERIFY(views[0]->backup_recorder->is_recording());
        Q_EMIT controller->send_button_state(QStringLiteral("video"), true);
        QVERIFY(views[0]->backup_recorder->current_path().startsWith(folder.path()));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 1);
        Q_EMIT controller->send_button_state(QStringLiteral("video"), false);
        QVERIFY(!views[0]->backup_recorder->is_recording());

        controller->state()->set_backup(false);
        Q_EMIT controller->send_button_state(QStringLiteral("video"), true);
        QVERIFY(!views[0]->backup_recorder->is_recording());
        Q_EMIT controller->send_button_state(QStringLiteral("video"), false);
        write_setting(config_ini_path(), QStringLiteral("/BACKUPPATH"), QString());
    }

    // The capture button: upload off takes the photo on the camera and leaves the counters alone;
    // upload on saves the camera's snapshot, tagged with the last position, counts it and queues it;
    // an unreachable camera shows as a shortfall in the counters.
    void capture_button()
    {
        if (!camera_ports)
            QSKIP("the camera's snapshot is served on port 80, which cannot be bound here");
        realtime_view *v = views[0];
        QSignalSpy counts(v, &realtime_view::updateDownloadNum);
        QSignalSpy queued(v, &realtime_view::signal_img_path);
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
        controller->capture_mode = 1;
        controller->capture_state = 0;
        v->capture_button_slot();
        QTRY_COMPARE(with_id(id_camera_mode).size(), 1);
        QCOMPARE(with_id(id_camera_mode).first().u8(0), 1);
        QCOMPARE(with_id(id_camera_mode).first().u8(1), 255);
        QCOMPARE(counts.size(), 0);

        QTemporaryDir folder;
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("1"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), folder.path());
        controller->updateGPS(30.5, 120.25, 88.0);
        v->capture_button_slot();
        QCOMPARE(queued.size(), 1);
        const QString photo = queued.first().first().toString();
        QVERIFY(QFileInfo(photo).isFile());
        QCOMPARE(QFileInfo(photo).absolutePath(), QDir(folder.path()).absolutePath());
        QCOMPARE(counts.last(), (QList<QVariant>{1, 1}));
        QCOMPARE(v->upload_progress->download_count->text(), QStringLiteral("1/1"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1); // the temporary copy is gone
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-GPSLatitude"),
                                                    QStringLiteral("-GPSLongitude"), photo});
        if (exiftool.waitForFinished(20000)) {
            const QString out = QString::fromUtf8(exiftool.readAllStandardOutput());
            QVERIFY2(out.contains(QLatin1String("30.5")) && out.contains(QLatin1String("120.25")), qPrintable(out));
        } else {
            qWarning("exiftool not available: GPS tags not read back");
        }

        camera.reset();
        v->capture_button_slot();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(counts.last(), (QList<QVariant>{1, 2}));
        QCOMPARE(v->upload_progress->download_count->text(), QStringLiteral("1/2"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
    }

    // Reticle and figures paint over the picture.
    void reticle_drawn()
    {
        realtime_view *v = views[0];
        QImage black(view_size, QImage::Format_RGB32);
        black.fill(Qt::black);
        v->recv_img(black);
        controller->state()->set_aim_point(false);
        QCOMPARE(v->grab().toImage().pixelColor(100, 300), QColor(Qt::black));
        controller->state()->set_aim_point(true);
        const QImage shown = v->grab().toImage();
        shown.save(QDir::temp().filePath(QStringLiteral("tervane_realtime_view_reticle.png")));
        // A one-pixel antialiased line on whole coordinates covers two pixel rows (columns) half each.
        auto reddish = [](QColor c) { return c.red() > 100 && c.green() < 40; };
        QVERIFY(reddish(shown.pixelColor(100, 300)) || reddish(shown.pixelColor(100, 299)));
        QVERIFY(reddish(shown.pixelColor(400, 100)) || reddish(shown.pixelColor(399, 100)));
        QCOMPARE(shown.pixelColor(100, 100), QColor(Qt::black));
        controller->state()->set_aim_point(false);
        v->recv_img(QImage());
    }
};

int main(int argc, char *argv[])
{
    low_ports::ensure(argc, argv, "127.0.9.10");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    write_default_settings();
    test_realtime_view test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_realtime_view.moc"
