// The live view's coordinate, object, layout and visibility rules as tables.
#include "live_view_rules.h"

#include <varnak/device_codes.h>
#include <varnak/identify_object.h>

#include <QtTest>

Q_DECLARE_METATYPE(track_request)

class test_live_view_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a point in a view with its expected steer units (x runs from -10000 at the
    // left to 10000 at the right, y from 10000 at the top to -10000 at the bottom) and frame units
    // (0 to 8192 on each axis from the top left). For the quarter row, 150 of 200 gives 8192 * 150
    // / 200 = 6144 and 25 of 100 gives 2048.
    void units_data()
    {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QPoint>("p");
        QTest::addColumn<QPoint>("steer");
        QTest::addColumn<QPoint>("frame");
        const QSize v(200, 100);
        QTest::newRow("top left") << v << QPoint(0, 0) << QPoint(-10000, 10000) << QPoint(0, 0);
        QTest::newRow("bottom right") << v << QPoint(200, 100) << QPoint(10000, -10000) << QPoint(8192, 8192);
        QTest::newRow("centre") << v << QPoint(100, 50) << QPoint(0, 0) << QPoint(4096, 4096);
        QTest::newRow("quarter") << v << QPoint(150, 25) << QPoint(5000, 5000) << QPoint(6144, 2048);
        // 6666.67 and -6666.67: toward zero on both sides.
        QTest::newRow("truncation") << QSize(3, 3) << QPoint(2, 2) << QPoint(6666, -6666) << QPoint(5461, 5461);
        // Truncation toward zero holds on the negative side too: the top left of a 3 by 3 view
        // gives -6666 for x, not -6667, while its frame units are plain 0.
        QTest::newRow("truncation, negative") << QSize(3, 3) << QPoint(0, 0) << QPoint(-6666, 6666) << QPoint(0, 0);
        // With a view of 0 by 0 both conversions must return (0, 0), so the rules cope with a view
        // that has no size yet.
        QTest::newRow("no size yet") << QSize(0, 0) << QPoint(5, 5) << QPoint(0, 0) << QPoint(0, 0);
    }

    void units()
    {
        QFETCH(QSize, view);
        QFETCH(QPoint, p);
        QFETCH(QPoint, steer);
        QFETCH(QPoint, frame);
        QCOMPARE(steer_units(p, view), steer);
        QCOMPARE(frame_units(p, view), frame);
        // The floating-point versions are checked only to the tens digit. toPoint rounds 6666.67
        // up to 6667 where the integer version keeps 6666, and dividing both by 10 gives 666 for
        // each.
        QCOMPARE(steer_units_f(p, view).toPoint().x() / 10, steer.x() / 10);
        QCOMPARE(frame_units_f(p, view).toPoint().y() / 10, frame.y() / 10);
    }

    // Half sizes are half the box's extent as a fraction of the view, in 1024ths. A box 20 wide in
    // a view 200 wide has a half width of 10, and 10 / 200 * 1024 = 51.2, kept as 51.
    void half_sizes_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("half");
        QTest::newRow("a tenth of the view") << QSize(20, 10) << QSize(51, 51);
        QTest::newRow("nothing") << QSize(0, 0) << QSize(0, 0);
        // Truncated, not rounded: 49.5 / 200 * 1024 = 253.44 gives 253, and 24.5 / 100 * 1024 =
        // 250.88 gives 250.
        QTest::newRow("just under half") << QSize(99, 49) << QSize(253, 250);
        // Half the view is 256, wider boxes more: all held at the 8-bit maximum, never wrapped to small ones.
        QTest::newRow("half the view") << QSize(100, 50) << QSize(255, 255);
        // Each axis is held on its own: the width's 384 stops at 255, while the height's 102.4
        // stays 102.
        QTest::newRow("wider than half") << QSize(150, 20) << QSize(255, 102);
        QTest::newRow("the whole view") << QSize(200, 100) << QSize(255, 255);
    }

    void half_sizes()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, half);
        // Every row is measured against the same 200 by 100 view.
        QCOMPARE(half_size_units(box, QSize(200, 100)), half);
    }

    void drags_and_clicks()
    {
        const QSize v(200, 100);
        // Either drag direction gives the same box and the same request.
        QCOMPARE(dragged_box(QPoint(40, 20), QPoint(140, 70)), QRect(40, 20, 100, 50));
        QCOMPARE(dragged_box(QPoint(140, 70), QPoint(40, 20)), QRect(40, 20, 100, 50));
        QCOMPARE(dragged_box(QPoint(140, 20), QPoint(40, 70)), QRect(40, 20, 100, 50));
        // Box centre (90, 45): 90 * 8192 / 200 = 3686.4 and 45 * 8192 / 100 = 3686.4, both kept as
        // 3686. The box is exactly half the view, so both half sizes reach 256 and are held at
        // 255.
        const track_request drag = track_request_for(dragged_box(QPoint(140, 70), QPoint(40, 20)), v);
        QCOMPARE(drag.centre, QPoint(3686, 3686));  // (90, 45) in frame units
        QCOMPARE(drag.half, QSize(255, 255));
        // A click is a box of size zero at the click point.
        const track_request click = track_request_for(dragged_box(QPoint(50, 25), QPoint(50, 25)), v);
        // Centre (50, 25) of 200 by 100 lies a quarter across and a quarter down, which is 2048 of
        // 8192 on each axis.
        QCOMPARE(click.centre, QPoint(2048, 2048));
        QCOMPARE(click.half, QSize(0, 0));
        // Odd extents: integer halves for the centre.
        QCOMPARE(track_request_for(QRect(10, 10, 5, 3), v).centre, frame_units(QPoint(12, 11), v));
    }

    // Objects come in stream pixels; the view is smaller than the stream, so only the mapped box is hit.
    void objects_as_painted()
    {
        IdentifyObject car;
        car.left = 960;
        car.top = 540;
        car.right = 1920;
        car.bottom = 1080;
        IdentifyObject person;
        person.left = 0;
        person.top = 0;
        person.right = 300;
        person.bottom = 300;
        const QSize stream(1920, 1080);
        const QSize view(1280, 720);
        // The view is two thirds of the stream on each axis. The car from (960, 540) to (1920,
        // 1080) therefore paints at (640, 360) with a size of 640 by 360, and the person's 300
        // becomes 200.
        QCOMPARE(object_box_in_view(car, stream, view), QRect(640, 360, 640, 360));
        QCOMPARE(object_box_in_view(person, stream, view), QRect(0, 0, 200, 200));
        const QVector<const IdentifyObject *> objects = {&person, &car};
        // Inside the painted car, though not inside its stream-pixel box.
        QCOMPARE(object_at(objects, QPoint(700, 400), stream, view), 1);
        // Inside the person's stream-pixel box (250, 250) but outside it as painted.
        QCOMPARE(object_at(objects, QPoint(250, 250), stream, view), -1);
        // Index 0 here, because the person comes first in the list.
        QCOMPARE(object_at(objects, QPoint(100, 100), stream, view), 0);
        // Borders do not count; nor does anything before the stream's size is known.
        QCOMPARE(object_at(objects, QPoint(640, 400), stream, view), -1);
        // A stream width of zero is on its own enough for nothing to be hit.
        QCOMPARE(object_at(objects, QPoint(700, 400), QSize(0, 1080), view), -1);
        QVERIFY(object_box_in_view(car, QSize(), view).isNull());
        // Overlapping objects: the first in list order.
        QCOMPARE(object_at({&car, &car}, QPoint(700, 400), stream, view), 0);
        // The request for a picked object is made from its painted box.
        QCOMPARE(track_request_for(object_box_in_view(car, stream, view), view).centre, QPoint(6144, 6144));
    }

    void gimbal_track_rect()
    {
        // A quarter of 8192 is 2048 and half is 4096. In an 800 by 600 view the corners therefore
        // land at 200 and 400 across, and at 150 and 300 down.
        QCOMPARE(track_rect_in_view(QRect(QPoint(2048, 2048), QPoint(4096, 4096)), QSize(800, 600)),
                 QRect(200, 150, 200, 150));
    }

    void layout()
    {
        const overlay_layout l = layout_overlay(QSize(800, 600), false);
        // s is 600 / 20 = 30.
        QCOMPARE(l.s, 30);
        QCOMPARE(l.superposition, QRect(374, 0, 90, 20));
        QCOMPARE(l.pellam_panel, QRect(266, 275, 266, 200));
        QCOMPARE(l.gimbal_menu, QRect(266, 75, 266, 200));
        QCOMPARE(l.upload_panel, QRect(0, 0, 250, 50));
        // The attribute button is 27 square, placed 27 from the right edge and 55 from the bottom:
        // 800 - 27 = 773 and 600 - 55 = 545.
        QCOMPARE(l.camera_attribute, QRect(773, 545, 27, 27));
        QCOMPARE(l.return_button, QRect(775, 0, 25, 25));
        QCOMPARE(l.rescale_button, QRect(775, 35, 25, 25));
        QCOMPARE(l.column.size(), 12);
        // Column entries sit at x = 800 - 30 = 770 and step down by 1.2 * s = 36 from 72, so the
        // twelfth entry is at 72 + 11 * 36 = 468.
        QCOMPARE(l.column.first(), QRect(770, 72, 30, 30));
        QCOMPARE(l.column.last(), QRect(770, 468, 30, 30));
        const overlay_layout b = layout_overlay(QSize(800, 600), true);
        // With the flag set the column gains a thirteenth entry, one step further down at 504.
        QCOMPARE(b.column.size(), 13);
        QCOMPARE(b.column.last(), QRect(770, 504, 30, 30));
    }

    void visibility_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("type");
        // controls, focus enabled, full-screen button, normal-screen icon, superposition, power
        QTest::addColumn<QString>("expected");
        // In these rows the second view never enables focus or shows the full-screen button. Full
        // screen hides the controls and, on the first view, turns on the normal-screen icon. Only
        // the B4700 in the large windowed view shows power.
        const QSize large(800, 600), tile(200, 150), tall(300, 400);
        QTest::newRow("first view, large") << 0 << large << false << 1 << "1 1 1 0 0 0";
        QTest::newRow("first view, full screen") << 0 << large << true << 1 << "0 1 1 1 0 0";
        QTest::newRow("first view, tile") << 0 << tile << false << 1 << "0 1 1 0 0 0";
        QTest::newRow("taller than a third of the area") << 0 << tall << false << 1 << "1 1 1 0 0 0";
        QTest::newRow("second view, large") << 1 << large << false << 2 << "1 0 0 0 1 0";
        QTest::newRow("second view, tile") << 1 << tile << false << 2 << "0 0 0 0 0 0";
        QTest::newRow("second view, full screen") << 1 << large << true << 7 << "0 0 0 0 0 0";
        QTest::newRow("B4700, large") << 0 << large << false << int(camera_type_b4700) << "1 1 1 0 0 1";
        QTest::newRow("B4700, tile") << 0 << tile << false << int(camera_type_b4700) << "0 1 1 0 0 0";
        QTest::newRow("B4700, full screen") << 0 << large << true << int(camera_type_b4700) << "0 1 1 1 0 0";
        QTest::newRow("unknown camera") << 0 << large << false << int(camera_type_unknown) << "1 1 1 0 0 0";
    }

    void visibility()
    {
        QFETCH(int, id);
        QFETCH(QSize, view);
        QFETCH(bool, full);
        QFETCH(int, type);
        QFETCH(QString, expected);
        const overlay_visibility v = visibility_for(id, view, 1000, full, type);
        // The six flags are joined in the order of the expected column, so a failing row shows
        // every flag at once.
        const QString seen = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                 .arg(int(v.controls))
                                 .arg(int(v.focus_enabled))
                                 .arg(int(v.full_screen_button))
                                 .arg(int(v.normal_screen_icon))
                                 .arg(int(v.superposition))
                                 .arg(int(v.power));
        QCOMPARE(seen, expected);
    }
};

// The rules are checked without widgets, so a GUI-less test application is enough.
QTEST_GUILESS_MAIN(test_live_view_rules)
#include "test_live_view_rules.moc"
