// The game controller and the keyboard against the simulated gimbal on 127.0.10.1: a virtual SDL
// controller plugged into the running main window, and every input checked as the frame that
// reaches the gimbal's command port.
#include "JoystickConfig.h"
#include "action_dispatcher.h"
#include "app_settings.h"
#include "basic_view.h"
#include "gimbal_command_server.h"
#include "gimbal_control.h"
#include "gimbal_state.h"
#include "station_state.h"
#include "input_rules.h"
#include "joystick_betop.h"
#include "key_input.h"
#include "menu_layout.h"
#include "sdl_event.h"
#include "tervane.h"
#include "view.h"
#include "virtual_pad.h"

#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
const QString device_address = QStringLiteral("127.0.10.1");
constexpr quint16 gimbal_port = 2000;
using frame_list = QList<QByteArray>;

QByteArray zoom_frame(int action, int dest) { return gimbal_frame(0x12, {action}, dest); }
QByteArray focus_frame(int action) { return gimbal_frame(0x13, {action}, 0x0F); }
} // namespace

class test_joystick_actions : public QObject
{
    Q_OBJECT

    gimbal_state state;
    std::unique_ptr<gimbal_command_server> gimbal;
    std::unique_ptr<tervane> window;
    virtual_pad pad;
    frame_list frames;
    // A command no input sends.
    const QByteArray fence = gimbal_frame(0x16, {}, 0x0F);

    joystick_betop *handler() const { return window->input_thread->joystick; }
    gimbal_control *controller() const { return window->controller; }

    int large_view() const
    {
        QList<view_extent> views;
        for (basic_view *v : window->view_area->sub_views)
            views << view_extent{v->is_open, v->width()};
        return large_view_id(views, window->layout_controller->area_width());
    }

    void make_large(int id)
    {
        window->view_area->update_layout_view(id);
        QTRY_COMPARE(large_view(), id);
    }

    // Everything the gimbal got from the inputs so far: a command sent after them on the same link
    // arrives after all of theirs, so once it is in nothing of theirs is still on the way.
    frame_list settle()
    {
        controller()->gimbal_settings->softwareTrack(0, 0, false);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(frames.contains(fence), 10000); }();
        frame_list out = frames.mid(0, frames.indexOf(fence));
        frames.clear();
        return out;
    }

    // Waits until the handler has taken `count` inputs in all.
    void wait_inputs(QSignalSpy &names, int count) { QTRY_VERIFY_WITH_TIMEOUT(names.count() >= count, 10000); }

    static frame_list distinct(const frame_list &in)
    {
        frame_list out;
        for (const QByteArray &f : in) {
            if (out.isEmpty() || out.last() != f)
                out << f;
        }
        return out;
    }

    // SDL reports a virtual controller's state when its thread next looks, so a press and a release
    // set in one go would cancel out: each step waits until the handler has taken its input.
    std::unique_ptr<QSignalSpy> names;
    void step(const std::function<void()> &change)
    {
        const int before = names->count();
        change();
        QTRY_COMPARE_WITH_TIMEOUT(names->count(), before + 1, 10000);
    }
    void button(int index, bool down) { step([&] { pad.button(index, down); }); }
    void click(int index)
    {
        button(index, true);
        button(index, false);
    }
    void set_axis(int axis, int value) { step([&] { pad.axis(axis, value); }); }
    void set_hat(int value) { step([&] { pad.hat(value); }); }
    QString last_name() const { return names->last().at(0).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        gimbal = std::make_unique<gimbal_command_server>(&state, 1);
        QVERIFY2(gimbal->listen(QHostAddress(device_address), gimbal_port), qPrintable(gimbal->errorString()));
        connect(gimbal.get(), &gimbal_command_server::frame_applied, this,
                [this](const QByteArray &frame) { frames << frame; });

        QFile::remove(joystick_ini_path());
        write_default_settings();
        write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
        window = std::make_unique<tervane>();
        station_state *state = controller()->state();
        state->set_connection_mode(1);
        // The type whose photo, recording, zoom and focus all go to the gimbal.
        state->set_camera_type(camera_type_unknown);
        state->set_direct({device_address, QString::number(gimbal_port), device_address});
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->view_area->show();
        window->view_area->sub_views[0]->open();
        window->view_area->sub_views[1]->open();
        make_large(0);

        QVERIFY(controller()->reset_ip());
        QTRY_VERIFY_WITH_TIMEOUT(controller()->gimbal_settings->tcp_link->getIsConnected(), 10000);

        QVERIFY(window->input_thread->wait_ready(10000));
        QVERIFY2(pad.plug(), SDL_GetError());
        QTRY_COMPARE_WITH_TIMEOUT(handler()->open_instance.load(), int(pad.instance), 10000);
        settle();
    }

    void init()
    {
        names = std::make_unique<QSignalSpy>(handler(), &joystick_betop::send_input_name);
        frames.clear();
        controller()->track_mode = false;
    }

    void cleanupTestCase()
    {
        pad.unplug();
        window.reset();
        gimbal.reset();
    }

    void start_writes_the_default_mapping()
    {
        for (const auto &entry : default_joystick_mapping())
            QCOMPARE(read_setting(joystick_ini_path(), entry.first).toString(), entry.second);
    }

    void default_mapping_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::addColumn<frame_list>("expected");
        QTest::addColumn<bool>("steers");

        auto row = [](const char *tag, const char *kind, int index, int value, const char *name, frame_list expected,
                      bool steers = false) {
            QTest::newRow(tag) << QString::fromLatin1(kind) << index << value << QString::fromLatin1(name) << expected
                               << steers;
        };
        row("track", "button", 1, 1, "Button02", {gimbal_frame(0x05, {0xFF, 0x0F, 0xFF, 0x0F, 0x33, 0x33}, 0x0F)});
        row("one_key_down", "button", 2, 1, "Button03", {gimbal_frame(0x07, {}, 0x0F)});
        row("one_key_center", "button", 3, 1, "Button04",
            {QByteArray::fromHex("eb900a0000000000000000004088 0f03000000000000 2d9e")});
        row("shot", "button", 4, 1, "Button05", {gimbal_frame(0x10, {0x01, 0xFF}, 0x0F)});
        row("record", "button", 5, 1, "Button06", {gimbal_frame(0x11, {0x01}, 0x0F)});
        row("Button07 NULL", "button", 6, 1, "Button07", {});
        row("zoom_to_one", "button", 8, 1, "Button09", {zoom_frame(4, 0x0F)});
        row("follow_nose", "button", 9, 1, "Button10", {gimbal_frame(0x02, {}, 0x0F)});
        row("Button11 unmapped", "button", 10, 1, "Button11", {});
        row("Axis1p NULL", "axis", 0, 32767, "Axis1p", {});
        row("Axis1n NULL", "axis", 0, -32768, "Axis1n", {});
        row("zoom_in", "axis", 1, -32768, "Axis2n", {zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)});
        row("zoom_out", "axis", 1, 32767, "Axis2p", {zoom_frame(2, 0x0F), zoom_frame(3, 0x0F)});
        row("zoom_in just beyond a tenth", "axis", 1, -3277, "Axis2n", {zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)});
        row("right", "axis", 2, 32767, "Axis3p", {steer_frame(9999, 0)}, true);
        row("left", "axis", 2, -32768, "Axis3n", {steer_frame(-10000, 0)}, true);
        row("up", "axis", 3, -32768, "Axis4n", {steer_frame(0, 10000)}, true);
        row("down", "axis", 3, 32767, "Axis4p", {steer_frame(0, -9999)}, true);
        row("down half way", "axis", 3, 16384, "Axis4p", {steer_frame(0, -5000)}, true);
        row("focus_add", "hat", 0, 1, "POV1", {focus_frame(1), focus_frame(3)});
        row("POV2 NULL", "hat", 0, 2, "POV2", {});
        row("focus_sub", "hat", 0, 4, "POV4", {focus_frame(2), focus_frame(3)});
        row("focus_auto", "hat", 0, 8, "POV8", {focus_frame(4)});
    }

    // Press (or deflect) and let go: the frames at the gimbal, in order, and nothing after the release.
    void default_mapping()
    {
        QFETCH(QString, kind);
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(QString, name);
        QFETCH(frame_list, expected);
        QFETCH(bool, steers);

        if (kind == QLatin1String("button"))
            button(index, true);
        else if (kind == QLatin1String("axis"))
            set_axis(index, value);
        else
            set_hat(value);
        QCOMPARE(last_name(), name);
        if (steers) {
            QTRY_VERIFY(frames.size() >= 2);
            QVERIFY(controller()->control_timer.isActive());
        }
        if (kind == QLatin1String("button"))
            button(index, false);
        else if (kind == QLatin1String("axis"))
            set_axis(index, 0);
        else
            set_hat(SDL_HAT_CENTERED);
        QCOMPARE(last_name(), name);
        QVERIFY(!controller()->control_timer.isActive());

        const frame_list got = settle();
        if (steers) {
            QCOMPARE(distinct(got), expected);
            QVERIFY(got.size() >= 2);
            QTest::qWait(150);
            QVERIFY(!frames.contains(expected.first()));
        } else {
            QCOMPARE(got, expected);
        }
    }

    // The menu entry runs the mapping dialog bound to the running controller: inputs show while it is
    // open and still act.
    void menu_entry_opens_the_mapping_dialog()
    {
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<JoystickConfig *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // A failed check returns from the inner lambda only, so the dialog always closes.
            [&] {
                QCOMPARE(dialog->cmb_joyname->currentText(), QStringLiteral("Tervane Test Pad"));
                click(2);
                QCOMPARE(dialog->edit_name->text(), QStringLiteral("Button03"));
                QCOMPARE(dialog->cmb_func->currentText(), QStringLiteral("one_key_down"));
                QCOMPARE(settle(), frame_list({gimbal_frame(0x07, {}, 0x0F)}));
                checked = true;
            }();
            dialog->close();
        });
        window->joystick_action->trigger();
        QVERIFY(checked);
    }

    void fullscreen_toggles_the_window()
    {
        QSignalSpy toggles(controller(), &gimbal_control::full_screen_sig);
        click(0);
        QCOMPARE(toggles.count(), 1); // the release does nothing
        QTRY_VERIFY(window->isFullScreen());
        click(0);
        QCOMPARE(toggles.count(), 2);
        QTRY_VERIFY(!window->isFullScreen());
        QVERIFY(!window->view_area->full_screen);
    }

    // switch_view makes the narrow camera view large, and from then on zoom goes to its channel. A
    // release follows its press to that channel even after the large view changed again, also to a
    // view that is no camera, where presses do nothing.
    void switch_view_and_release_destination()
    {
        QSignalSpy first(window->view_area->sub_views[0], &basic_view::rescale_view);
        QSignalSpy second(window->view_area->sub_views[1], &basic_view::rescale_view);
        click(7);
        QCOMPARE(second.count(), 1);
        QCOMPARE(second.at(0).at(0).toInt(), 1);
        QCOMPARE(first.count(), 0);
        QTRY_COMPARE(large_view(), 1);

        set_axis(1, -32768);
        window->view_area->sub_views[3]->open();
        make_large(3);
        set_axis(1, 0);
        QCOMPARE(settle(), frame_list({zoom_frame(1, 0x1F), zoom_frame(3, 0x1F)}));

        // The tuning view is large: the controller does nothing.
        click(3);
        set_axis(1, -32768);
        set_axis(1, 0);
        QCOMPARE(settle(), frame_list());

        window->view_area->sub_views[3]->close();
        make_large(0);
    }

    // "track" tracks on the stream the layout shows large, as the keyboard and the buttons of that view
    // do: the one-key track goes to the second channel while the second view is large.
    void track_follows_the_large_view()
    {
        make_large(1);
        click(1);
        QVERIFY(controller()->track_mode);
        QCOMPARE(settle(), frame_list({gimbal_frame(0x05, {0xFF, 0x0F, 0xFF, 0x0F, 0x33, 0x33}, 0x1F)}));
        controller()->track_mode = false;
        make_large(0);
        click(1);
        QCOMPARE(settle(), frame_list({gimbal_frame(0x05, {0xFF, 0x0F, 0xFF, 0x0F, 0x33, 0x33}, 0x0F)}));
    }

    // The mouse wheel over a live picture zooms that view's channel one step per notch (a press and a
    // release, as a click on a zoom button); a touchpad's half notches add up.
    void mouse_wheel_zooms_one_step_per_notch()
    {
        auto wheel = [](QWidget *target, int delta) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent event(at, QPointF(target->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &event);
        };
        QWidget *first = window->view_area->sub_views[0];
        QWidget *second = window->view_area->sub_views[1];
        wheel(first, 120);
        QCOMPARE(settle(), frame_list({zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)}));
        wheel(first, -240);
        QCOMPARE(settle(), frame_list({zoom_frame(2, 0x0F), zoom_frame(3, 0x0F), zoom_frame(2, 0x0F), zoom_frame(3, 0x0F)}));
        wheel(second, 60);
        QCOMPARE(settle(), frame_list());
        wheel(second, 60);
        QCOMPARE(settle(), frame_list({zoom_frame(1, 0x1F), zoom_frame(3, 0x1F)}));
    }

    // An axis returning to the centre lets go of the last axis key even when that is another axis's:
    // steering stops while the other stick is still deflected.
    void centred_axis_releases_the_last_axis_key()
    {
        set_axis(2, 32767);
        QTRY_VERIFY(frames.contains(steer_frame(9999, 0)));
        set_axis(3, -32768);
        QTRY_VERIFY(frames.contains(steer_frame(9999, 10000)));
        set_axis(2, 0);
        QCOMPARE(last_name(), QStringLiteral("Axis4n"));
        QVERIFY(!controller()->control_timer.isActive());
        set_axis(3, 0);
        settle();
        QTest::qWait(150);
        QCOMPARE(frames.size(), 0);
        QVERIFY(!controller()->control_timer.isActive());
    }

    // A zoom held on one stick while the other one steers: centring the zoom stick stops steering (the
    // last axis key) and the zoom of its own axis.
    void centred_axis_also_releases_its_own_key()
    {
        set_axis(1, -32768);
        set_axis(2, 32767);
        QTRY_VERIFY(frames.contains(steer_frame(9999, 0)));
        set_axis(1, 0);
        QVERIFY(!controller()->control_timer.isActive());
        frame_list got = settle();
        got.removeAll(steer_frame(9999, 0));
        QCOMPARE(got, frame_list({zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)}));
        set_axis(2, 0);
        QCOMPARE(settle(), frame_list());
    }

    // Leaving a hat direction for a diagonal or another direction lets the direction go; the diagonal
    // itself is an input without a name and the centre after it releases nothing more.
    void hat_diagonal()
    {
        set_hat(SDL_HAT_UP);
        set_hat(SDL_HAT_RIGHTUP);
        QCOMPARE(last_name(), QString());
        set_hat(SDL_HAT_CENTERED);
        QCOMPARE(last_name(), QString());
        QCOMPARE(settle(), frame_list({focus_frame(1), focus_frame(3)}));

        set_hat(SDL_HAT_DOWN);
        set_hat(SDL_HAT_LEFT);
        set_hat(SDL_HAT_CENTERED);
        QCOMPARE(settle(), frame_list({focus_frame(2), focus_frame(3), focus_frame(4)}));
    }

    // "joystick.ini" is read at every input; a direction on a button steers with speed 0.
    void remapped_key_takes_effect_at_the_next_input()
    {
        write_setting(joystick_ini_path(), QStringLiteral("Button04"), QStringLiteral("one_key_down"));
        write_setting(joystick_ini_path(), QStringLiteral("Button07"), QStringLiteral("right"));
        click(3);
        button(6, true);
        QTRY_VERIFY(frames.contains(steer_frame(0, 0)));
        QVERIFY(controller()->control_timer.isActive());
        button(6, false);
        QVERIFY(!controller()->control_timer.isActive());
        const frame_list got = distinct(settle());
        QCOMPARE(got, frame_list({gimbal_frame(0x07, {}, 0x0F), steer_frame(0, 0)}));

        write_setting(joystick_ini_path(), QStringLiteral("Button04"), QStringLiteral("one_key_center"));
        write_setting(joystick_ini_path(), QStringLiteral("Button07"), QStringLiteral("NULL"));
    }

    // Unplugging stops steering and every held zoom and focus; plugging in again opens the new one.
    void unplug_and_plug_while_running()
    {
        set_axis(1, -32768);
        set_hat(SDL_HAT_UP);
        set_axis(2, 32767);
        QTRY_VERIFY(frames.contains(steer_frame(9999, 0)));
        pad.unplug();
        QTRY_COMPARE(handler()->open_instance.load(), -1);
        QTRY_VERIFY(!controller()->control_timer.isActive());
        frame_list got = settle();
        got.removeAll(steer_frame(9999, 0));
        QCOMPARE(got, frame_list({zoom_frame(1, 0x0F), focus_frame(1), zoom_frame(3, 0x0F), zoom_frame(3, 0x1F),
                                  zoom_frame(3, 0x0F), zoom_frame(3, 0x1F), focus_frame(3)}));

        QVERIFY2(pad.plug(), SDL_GetError());
        QTRY_COMPARE_WITH_TIMEOUT(handler()->open_instance.load(), int(pad.instance), 10000);
        click(2);
        QCOMPARE(settle(), frame_list({gimbal_frame(0x07, {}, 0x0F)}));
    }

    void keyboard_steering()
    {
        key_input keys(controller(), 0);
        auto press = [&](int key, bool repeat = false) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
            keys.keyPressEvent(&event);
        };
        auto release = [&](int key, bool repeat = false) {
            QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
            keys.keyReleaseEvent(&event);
        };

        press(Qt::Key_W);
        QTRY_VERIFY(frames.contains(steer_frame(0, 8000)));
        press(Qt::Key_D);
        QTRY_VERIFY(frames.contains(steer_frame(8000, 8000)));
        QCOMPARE(keys.actions->steering_held(), 2);
        release(Qt::Key_W);
        QTRY_VERIFY(frames.contains(steer_frame(8000, 0)));
        QVERIFY(controller()->control_timer.isActive());
        release(Qt::Key_D);
        QCOMPARE(keys.actions->steering_held(), 0);
        QVERIFY(!controller()->control_timer.isActive());
        QCOMPARE(distinct(settle()), frame_list({steer_frame(0, 8000), steer_frame(8000, 8000), steer_frame(8000, 0)}));

        // Auto-repeat neither starts nor counts nor stops anything.
        press(Qt::Key_Left, true);
        QCOMPARE(keys.actions->steering_held(), 0);
        QVERIFY(!controller()->control_timer.isActive());
        press(Qt::Key_Left);
        press(Qt::Key_Left, true);
        release(Qt::Key_Left, true);
        QCOMPARE(keys.actions->steering_held(), 1);
        QVERIFY(controller()->control_timer.isActive());
        QTRY_VERIFY(frames.contains(steer_frame(-8000, 0)));
        release(Qt::Key_Left);
        QVERIFY(!controller()->control_timer.isActive());
        // A release without its press (focus came while the key was down) changes nothing.
        release(Qt::Key_Down);
        QCOMPARE(keys.actions->steering_held(), 0);
        QCOMPARE(distinct(settle()), frame_list({steer_frame(-8000, 0)}));
    }

    void keyboard_held_keys_data()
    {
        QTest::addColumn<int>("view_id");
        QTest::addColumn<int>("key");
        QTest::addColumn<frame_list>("expected");
        QTest::newRow("J view 0") << 0 << int(Qt::Key_J) << frame_list({zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)});
        QTest::newRow("K view 0") << 0 << int(Qt::Key_K) << frame_list({zoom_frame(2, 0x0F), zoom_frame(3, 0x0F)});
        QTest::newRow("J view 1") << 1 << int(Qt::Key_J) << frame_list({zoom_frame(1, 0x1F), zoom_frame(3, 0x1F)});
        QTest::newRow("K view 1") << 1 << int(Qt::Key_K) << frame_list({zoom_frame(2, 0x1F), zoom_frame(3, 0x1F)});
        QTest::newRow("J view 3") << 3 << int(Qt::Key_J) << frame_list({zoom_frame(1, 0x0F), zoom_frame(3, 0x0F)});
        QTest::newRow("N") << 1 << int(Qt::Key_N) << frame_list({focus_frame(1), focus_frame(3)});
        QTest::newRow("M") << 0 << int(Qt::Key_M) << frame_list({focus_frame(2), focus_frame(3)});
        QTest::newRow("B") << 0 << int(Qt::Key_B) << frame_list({focus_frame(4)});
        QTest::newRow("H") << 0 << int(Qt::Key_H) << frame_list({gimbal_frame(0x02, {}, 0x0F)});
        QTest::newRow("X") << 0 << int(Qt::Key_X) << frame_list({gimbal_frame(0x07, {}, 0x0F)});
        QTest::newRow("P") << 0 << int(Qt::Key_P) << frame_list({gimbal_frame(0x10, {0x01, 0xFF}, 0x0F)});
        QTest::newRow("T") << 1 << int(Qt::Key_T)
                           << frame_list({gimbal_frame(0x05, {0xFF, 0x0F, 0xFF, 0x0F, 0x33, 0x33}, 0x0F)});
        QTest::newRow("Y") << 0 << int(Qt::Key_Y)
                           << frame_list({gimbal_frame(0x05, {0xFF, 0x0F, 0xFF, 0x0F, 0x33, 0x33}, 0x1F)});
        QTest::newRow("Z does nothing") << 0 << int(Qt::Key_Z) << frame_list();
    }

    // Press, a repeated press, release: the frames at the gimbal.
    void keyboard_held_keys()
    {
        QFETCH(int, view_id);
        QFETCH(int, key);
        QFETCH(frame_list, expected);
        key_input keys(controller(), view_id);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        keys.keyPressEvent(&press);
        keys.keyPressEvent(&repeat);
        keys.keyReleaseEvent(&release);
        QCOMPARE(settle(), expected);
    }

    void keyboard_signals()
    {
        key_input keys(controller(), 0);
        QSignalSpy by_index(controller(), &gimbal_control::signal_track_by_index);
        for (int digit : {0, 7, 9}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + digit, Qt::NoModifier);
            keys.keyPressEvent(&press);
        }
        QCOMPARE(by_index.count(), 3);
        QCOMPARE(by_index.at(1).at(0).toInt(), 7);
        QCOMPARE(by_index.at(2).at(0).toInt(), 9);

        // Escape always leaves full screen, also when the window is not in it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        keys.keyPressEvent(&escape);
        QVERIFY(!window->view_area->full_screen);
        QTRY_VERIFY(!window->isFullScreen());
        Q_EMIT controller()->full_screen_sig();
        QTRY_VERIFY(window->isFullScreen());
        keys.keyPressEvent(&escape);
        QVERIFY(!window->view_area->full_screen);
        QTRY_VERIFY(!window->isFullScreen());
        QCOMPARE(settle(), frame_list());
    }
};

QTEST_MAIN(test_joystick_actions)
#include "test_joystick_actions.moc"
