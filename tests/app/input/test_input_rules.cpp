// The input decisions as tables: names of inputs, thresholds, the large view, the operator action of
// each controller mapping name and each key, steering speeds.
#include "input_rules.h"

#include <QtTest>

// Registers view_extent so that QList<view_extent> can be a data column in large_view_data.
Q_DECLARE_METATYPE(view_extent)

class test_input_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void button_names()
    {
        // Button indices are zero-based and names are one-based with two digits: 8 becomes
        // "Button09" and 9 becomes "Button10".
        QCOMPARE(button_input_name(0), QStringLiteral("Button01"));
        QCOMPARE(button_input_name(8), QStringLiteral("Button09"));
        QCOMPARE(button_input_name(9), QStringLiteral("Button10"));
        QCOMPARE(button_input_name(14), QStringLiteral("Button15"));
    }

    // Axis indices are one-based in the key name, so axis 1 gives "Axis2p". The sign of the value
    // picks "p" or "n".
    void axis_inputs_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("pressed");
        // A tenth of full scale is 3276.8: 3276 is still centred, 3277 is out.
        QTest::newRow("full positive") << 0 << 32767 << "Axis1p" << true;
        QTest::newRow("just out positive") << 1 << 3277 << "Axis2p" << true;
        // When the axis is centred, the event reports the last key given ("Axis9n"), not this
        // axis's own name.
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
        // The third argument is the last axis key given, which a release reports back.
        const input_event got = axis_input(axis, value, QStringLiteral("Axis9n"));
        QCOMPARE(got.key, key);
        QCOMPARE(got.pressed, pressed);
    }

    // Hat values are bits: 1 up, 2 right, 4 down, 8 left. 0 releases the last hat key given. A
    // diagonal such as 3 or 12 is a press with an empty key, so it names no input.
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
        // 22 default entries and 19 dialog names. Every entry's action must be one the dialog
        // offers.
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
        // removeDuplicates leaving 22 keys means no input is mapped twice.
        QCOMPARE(keys.size(), 22);
    }

    // A view counts as large only if it is open and strictly wider than half the area: 500 of 1000
    // is not large, but 500 of 999 is. The last view that qualifies wins. Only views 0 and 1 have
    // a destination (0x0F and 0x1F); the others give -1, as does no large view.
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

    // Every name the mapping dialog offers (and joystick.ini stores) is one operator action; a name the
    // program does not know does nothing.
    void mapping_names_to_actions()
    {
        using a = operator_action;
        // Each mapping name with its action. The order of these rows is also the order the dialog
        // must offer.
        const QList<QPair<QString, a>> rows = {
            {"fullscreen", a::full_screen},    {"track", a::track_focused},       {"one_key_down", a::go_down},
            {"one_key_center", a::go_back},    {"shot", a::take_photo},           {"record", a::toggle_video},
            {"switch_view", a::switch_view},   {"zoom_to_one", a::zoom_reset},    {"follow_nose", a::follow_head},
            {"zoom_in", a::zoom_in},           {"zoom_out", a::zoom_out},         {"right", a::steer_right},
            {"left", a::steer_left},           {"up", a::steer_up},               {"down", a::steer_down},
            {"focus_auto", a::focus_auto},     {"focus_add", a::focus_add},       {"focus_sub", a::focus_sub},
            {"NULL", a::none},
        };
        QStringList names;
        for (const auto &row : rows) {
            QVERIFY2(action_for_mapping_name(row.first) == row.second, qPrintable(row.first));
            names << row.first;
        }
        // The dialog offers exactly these, in this order.
        QCOMPARE(joystick_action_names(), names);
        // Matching is exact: a change of case, a trailing space or an empty name gives none.
        for (const char *unknown : {"", "Track", "track ", "shoot", "null"})
            QVERIFY2(action_for_mapping_name(QString::fromLatin1(unknown)) == a::none, unknown);
    }

    void releases_and_steering()
    {
        // Zoom, focus and steering act while held, so they need the release. The other actions act
        // once on the press.
        for (const QString &held : {"focus_add", "focus_sub", "zoom_in", "zoom_out", "up", "left", "right", "down"})
            QVERIFY2(action_handles_release(action_for_mapping_name(held)), qPrintable(held));
        for (const QString &once : {"shot", "record", "track", "fullscreen", "switch_view", "zoom_to_one",
                                    "focus_auto", "NULL", ""})
            QVERIFY2(!action_handles_release(action_for_mapping_name(once)), qPrintable(once));

        struct row { const char *action; int value; int speed; };
        // Speeds scale the axis value to ±10000 and truncate: 32767 × 10000 / 32768 is 9999.69,
        // which gives 9999, and 1 gives 0. Up and down reverse the sign, so -32768 on "up" gives
        // 10000. Left and right keep the stick's sign. Actions that do not steer give 0.
        const row rows[] = {
            {"right", 32767, 9999},
            {"left", -32768, -10000},
            {"up", -32768, 10000},
            {"down", 32767, -9999},
            {"right", -16384, -5000}, // the stick's direction decides, not the action's
            {"down", 1, 0},           // truncates toward zero
            {"up", 0, 0},             // a button or hat steers with speed 0
            {"shot", 32767, 0},
        };
        for (const row &r : rows)
            QCOMPARE(steer_speed_for(action_for_mapping_name(QString::fromLatin1(r.action)), r.value), r.speed);
    }

    void keyboard_table()
    {
        using a = operator_action;
        struct row { int key; operator_action action; int speed; int index; };
        // Letter and arrow keys steer at 8000, which the guide shows as 80 % of full speed. The
        // digit keys 0 to 9 all track an object, with the digit as the index. Q and Space do
        // nothing.
        const row rows[] = {
            {Qt::Key_W, a::steer_up, 8000, 0},        {Qt::Key_Up, a::steer_up, 8000, 0},
            {Qt::Key_S, a::steer_down, -8000, 0},     {Qt::Key_Down, a::steer_down, -8000, 0},
            {Qt::Key_A, a::steer_left, -8000, 0},     {Qt::Key_Left, a::steer_left, -8000, 0},
            {Qt::Key_D, a::steer_right, 8000, 0},     {Qt::Key_Right, a::steer_right, 8000, 0},
            {Qt::Key_J, a::zoom_in, 0, 0},            {Qt::Key_K, a::zoom_out, 0, 0},
            {Qt::Key_N, a::focus_add, 0, 0},          {Qt::Key_M, a::focus_sub, 0, 0},
            {Qt::Key_B, a::focus_auto, 0, 0},         {Qt::Key_H, a::follow_head, 0, 0},
            {Qt::Key_P, a::take_photo, 0, 0},         {Qt::Key_X, a::go_down, 0, 0},
            {Qt::Key_T, a::track_first_stream, 0, 0}, {Qt::Key_Y, a::track_second_stream, 0, 0},
            {Qt::Key_E, a::next_effect, 0, 0},        {Qt::Key_O, a::toggle_video, 0, 0},
            {Qt::Key_R, a::go_back, 0, 0},            {Qt::Key_0, a::track_index, 0, 0},
            {Qt::Key_9, a::track_index, 0, 9},        {Qt::Key_Escape, a::leave_full_screen, 0, 0},
            {Qt::Key_Q, a::none, 0, 0},               {Qt::Key_Space, a::none, 0, 0},
        };
        for (const row &r : rows) {
            const key_effect e = key_effect_for(r.key);
            // A failing key is named by its Qt code in hexadecimal.
            QVERIFY2(e.action == r.action, qPrintable(QString::number(r.key, 16)));
            QCOMPARE(e.speed, r.speed);
            QCOMPARE(e.index, r.index);
        }
        // View 1 gives 0x1F. Views 0 and 3 both give 0x0F.
        QCOMPARE(key_zoom_destination(0), 0x0F);
        QCOMPARE(key_zoom_destination(1), 0x1F);
        QCOMPARE(key_zoom_destination(3), 0x0F);
    }
};

// Runs the test without creating an application object; none of these checks needs one.
QTEST_APPLESS_MAIN(test_input_rules)
#include "test_input_rules.moc"
