// The input decisions as tables: names of inputs, thresholds, the large view, steering speeds and the
// keyboard layout.
#include "input_rules.h"

#include <QtTest>

Q_DECLARE_METATYPE(view_extent)

class test_input_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void button_names()
    {
        QCOMPARE(button_input_name(0), QStringLiteral("Button01"));
        QCOMPARE(button_input_name(8), QStringLiteral("Button09"));
        QCOMPARE(button_input_name(9), QStringLiteral("Button10"));
        QCOMPARE(button_input_name(14), QStringLiteral("Button15"));
    }

    void axis_inputs_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("pressed");
        // A tenth of full scale is 3276.8: 3276 is still centred, 3277 is out.
        QTest::newRow("full positive") << 0 << 32767 << "Axis1p" << true;
        QTest::newRow("just out positive") << 1 << 3277 << "Axis2p" << true;
        QTest::newRow("just in positive") << 1 << 3276 << "Axis9n" << false;
        QTest::newRow("just out negative") << 2 << -3277 << "Axis3n" << true;
        QTest::newRow("just in negative") << 2 << -3276 << "Axis9n" << false;
        QTest::newRow("full negative") << 3 << -32768 << "Axis4n" << true;
        QTest::newRow("centre") << 3 << 0 << "Axis9n" << false;
    }

    // Inside the dead zone the release names the last axis key given, whichever axis that was.
    void axis_inputs()
    {
        QFETCH(int, axis);
        QFETCH(int, value);
        QFETCH(QString, key);
        QFETCH(bool, pressed);
        const input_event got = axis_input(axis, value, QStringLiteral("Axis9n"));
        QCOMPARE(got.key, key);
        QCOMPARE(got.pressed, pressed);
    }

    void hat_inputs_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("up") << 1 << "POV1" << true;
        QTest::newRow("right") << 2 << "POV2" << true;
        QTest::newRow("down") << 4 << "POV4" << true;
        QTest::newRow("left") << 8 << "POV8" << true;
        QTest::newRow("centre") << 0 << "POV4" << false;
        QTest::newRow("right-up") << 3 << "" << true;
        QTest::newRow("left-down") << 12 << "" << true;
    }

    void hat_inputs()
    {
        QFETCH(int, value);
        QFETCH(QString, key);
        QFETCH(bool, pressed);
        const input_event got = hat_input(value, QStringLiteral("POV4"));
        QCOMPARE(got.key, key);
        QCOMPARE(got.pressed, pressed);
    }

    void mapping_tables()
    {
        const auto &mapping = default_joystick_mapping();
        QCOMPARE(mapping.size(), 22);
        const QStringList actions = joystick_action_names();
        QCOMPARE(actions.size(), 19);
        QCOMPARE(actions.first(), QStringLiteral("fullscreen"));
        QCOMPARE(actions.last(), QStringLiteral("NULL"));
        QStringList keys;
        for (const auto &entry : mapping) {
            QVERIFY2(actions.contains(entry.second), qPrintable(entry.second));
            keys << entry.first;
        }
        keys.removeDuplicates();
        QCOMPARE(keys.size(), 22);
    }

    void large_view_data()
    {
        QTest::addColumn<QList<view_extent>>("views");
        QTest::addColumn<int>("area_width");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("destination");
        using v = view_extent;
        QTest::newRow("none open") << QList<v>{{false, 800}, {false, 0}, {false, 0}, {false, 0}} << 1000 << -1 << -1;
        QTest::newRow("view 0 large") << QList<v>{{true, 800}, {true, 200}, {false, 0}, {false, 0}} << 1000 << 0
                                      << 0x0F;
        QTest::newRow("view 1 large") << QList<v>{{true, 200}, {true, 800}, {false, 0}, {false, 0}} << 1000 << 1
                                      << 0x1F;
        QTest::newRow("exactly half is not large")
            << QList<v>{{true, 500}, {true, 200}, {false, 0}, {false, 0}} << 1000 << -1 << -1;
        QTest::newRow("half of an odd width") << QList<v>{{true, 500}, {false, 0}, {false, 0}, {false, 0}} << 999 << 0
                                              << 0x0F;
        QTest::newRow("last wide one wins") << QList<v>{{true, 1000}, {true, 1000}, {false, 0}, {false, 0}} << 1000
                                            << 1 << 0x1F;
        QTest::newRow("closed wide view ignored")
            << QList<v>{{true, 800}, {false, 1000}, {false, 0}, {false, 0}} << 1000 << 0 << 0x0F;
        QTest::newRow("download view large") << QList<v>{{true, 200}, {false, 0}, {true, 800}, {false, 0}} << 1000
                                             << 2 << -1;
        QTest::newRow("tuning view large") << QList<v>{{true, 200}, {true, 200}, {false, 0}, {true, 800}} << 1000 << 3
                                           << -1;
    }

    void large_view()
    {
        QFETCH(QList<view_extent>, views);
        QFETCH(int, area_width);
        QFETCH(int, id);
        QFETCH(int, destination);
        QCOMPARE(large_view_id(views, area_width), id);
        QCOMPARE(destination_for_large_view(id), destination);
    }

    void releases_and_steering()
    {
        for (const QString &held : {"focus_add", "focus_sub", "zoom_in", "zoom_out", "up", "left", "right", "down"})
            QVERIFY2(action_handles_release(held), qPrintable(held));
        for (const QString &once : {"shot", "record", "track", "fullscreen", "switch_view", "zoom_to_one",
                                    "focus_auto", "NULL", ""})
            QVERIFY2(!action_handles_release(once), qPrintable(once));

        struct row { const char *action; int value; int x0, y0; int x, y; };
        const row rows[] = {
            {"right", 32767, 0, 0, 9999, 0},
            {"left", -32768, 0, 0, -10000, 0},
            {"up", -32768, 0, 0, 0, 10000},
            {"down", 32767, 0, 0, 0, -9999},
            {"right", -16384, 0, 300, -5000, 300}, // keeps the other axis
            {"down", 1, 700, 0, 700, 0},           // truncates toward zero
            {"up", 0, 5, 5, 5, 0},                 // a button or hat steers with speed 0
            {"shot", 32767, 1, 2, 1, 2},
        };
        for (const row &r : rows) {
            int x = r.x0;
            int y = r.y0;
            steer_point_for(QString::fromLatin1(r.action), r.value, x, y);
            QCOMPARE(QPoint(x, y), QPoint(r.x, r.y));
        }
    }

    void keyboard_table()
    {
        struct row { int key; key_kind kind; int axis; int speed; int index; };
        const row rows[] = {
            {Qt::Key_W, key_kind::steer, 1, 8000, 0},   {Qt::Key_Up, key_kind::steer, 1, 8000, 0},
            {Qt::Key_S, key_kind::steer, 1, -8000, 0},  {Qt::Key_Down, key_kind::steer, 1, -8000, 0},
            {Qt::Key_A, key_kind::steer, 0, -8000, 0},  {Qt::Key_Left, key_kind::steer, 0, -8000, 0},
            {Qt::Key_D, key_kind::steer, 0, 8000, 0},   {Qt::Key_Right, key_kind::steer, 0, 8000, 0},
            {Qt::Key_E, key_kind::next_effect, 0, 0, 0}, {Qt::Key_O, key_kind::toggle_video, 0, 0, 0},
            {Qt::Key_R, key_kind::go_back, 0, 0, 0},    {Qt::Key_0, key_kind::track_index, 0, 0, 0},
            {Qt::Key_9, key_kind::track_index, 0, 0, 9}, {Qt::Key_Escape, key_kind::leave_full_screen, 0, 0, 0},
            {Qt::Key_Q, key_kind::none, 0, 0, 0},       {Qt::Key_Space, key_kind::none, 0, 0, 0},
        };
        for (const row &r : rows) {
            const key_effect e = key_effect_for(r.key);
            QVERIFY2(e.kind == r.kind, qPrintable(QString::number(r.key, 16)));
            if (r.kind == key_kind::steer) {
                QCOMPARE(e.axis, r.axis);
                QCOMPARE(e.speed, r.speed);
            }
            QCOMPARE(e.index, r.index);
        }
        QCOMPARE(key_zoom_destination(0), 0x0F);
        QCOMPARE(key_zoom_destination(1), 0x1F);
        QCOMPARE(key_zoom_destination(3), 0x0F);
    }
};

QTEST_APPLESS_MAIN(test_input_rules)
#include "test_input_rules.moc"
