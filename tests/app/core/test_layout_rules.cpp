/*
 * Checks the layout rules as pure functions. views_from turns a mask such as "1100" into views,
 * and each table row passes them, the requested id (-1 to re-apply), the overlay flag, the area
 * size and the previous layout_state to compute_layout. steps_text flattens the result into one
 * string to compare, and the state fields are compared one by one. rescale_sequence carries each
 * result's state into the next call as a caller would. diagnostic_lines checks the log lines of
 * normal_layout and dual_layout directly.
 */
#include "layout_rules.h"

#include <QtTest>

// The layout rules as tables: which sub-windows are open, what was asked, the area size and the state
// before, against the steps carried out and the state after. Steps read "clear i" (shrunk to nothing)
// or "i x,y wxh" (placed, fixed to that size and re-shown frameless), "+top" for the inset that stays
// on top, in the order they are applied.

Q_DECLARE_METATYPE(layout_state)

namespace {

// One view per character: '1' is open, anything else closed, and the index is the position; "0101"
// gives views 1 and 3 open out of four.
QVector<layout_view> views_from(const QString &open_mask)
{
    QVector<layout_view> views;
    for (int i = 0; i < open_mask.size(); ++i)
        views.append(layout_view{open_mask[i] == QLatin1Char('1'), i});
    return views;
}

// Renders the steps in the notation of the header comment, joined with "; ", so a whole layout
// compares as one string and a mismatch prints both.
QString steps_text(const layout_result &r)
{
    QStringList parts;
    for (const layout_step &s : r.steps) {
        // Clear steps carry only the index; their geometry is not printed.
        if (s.kind == layout_step::clear) {
            parts << QStringLiteral("clear %1").arg(s.index);
            continue;
        }
        const QRect &g = s.geometry;
        parts << QStringLiteral("%1 %2,%3 %4x%5%6")
                     .arg(s.index)
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(s.stays_on_top ? QStringLiteral(" +top") : QString());
    }
    return parts.join(QStringLiteral("; "));
}

// Argument order is big, dual, full; the rows use -1 for none.
layout_state st(int big, int dual, int full)
{
    layout_state s;
    s.big_id = big;
    s.dual_mode = dual;
    s.full_id = full;
    return s;
}

} // namespace

class test_layout_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<int>("request");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<layout_state>("before");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<layout_state>("after");

        // Nothing large, no overlay choice, no full view.
        const layout_state fresh = st(-1, -1, -1);

        // One open view fills the area whatever is asked.
        QTest::newRow("one view, asked for itself")
            << "1000" << 0 << false << 1000 << 600 << fresh << "0 0,0 1000x600" << st(-1, -1, 0);
        // View 0 fills the area although view 2 was asked for, and the old large id 0 moves to
        // full_id.
        QTest::newRow("one view, asked for a closed one")
            << "1000" << 2 << false << 1000 << 600 << st(0, -1, -1)
            << "clear 1; clear 2; clear 3; 0 0,0 1000x600" << st(-1, -1, 0);
        QTest::newRow("one view, re-apply")
            << "1000" << -1 << false << 1000 << 600 << st(-1, -1, 0) << "0 0,0 1000x600" << st(-1, -1, 0);
        QTest::newRow("only the download view, closed ones before it cleared")
            << "0010" << 2 << false << 1000 << 600 << fresh << "clear 0; clear 1; 2 0,0 1000x600" << st(-1, -1, 2);

        // Two views: first request makes the asked one large, the other a tile at the top right.
        QTest::newRow("two views, first request for view 0")
            << "1100" << 0 << false << 1000 << 600 << fresh << "0 0,0 800x600; 1 800,0 200x120" << st(0, -1, -1);
        // Asking for the view that is already large turns it full: big_id drops to -1 and full_id
        // takes 0.
        QTest::newRow("two views, rescale of the large view makes it full")
            << "1100" << 0 << false << 1000 << 600 << st(0, -1, -1) << "0 0,0 1000x600" << st(-1, -1, 0);
        QTest::newRow("two views, rescale again makes it large again")
            << "1100" << 0 << false << 1000 << 600 << st(-1, -1, 0) << "0 0,0 800x600; 1 800,0 200x120"
            << st(0, -1, -1);
        QTest::newRow("two views, the tile asked for becomes large")
            << "1100" << 1 << false << 1000 << 600 << st(0, -1, -1) << "1 0,0 800x600; 0 800,0 200x120"
            << st(1, -1, -1);
        QTest::newRow("two views, full view left for the other one")
            << "1100" << 1 << false << 1000 << 600 << st(-1, -1, 0) << "1 0,0 800x600; 0 800,0 200x120"
            << st(1, -1, -1);
        QTest::newRow("two views, re-apply keeps the full view")
            << "1100" << -1 << false << 1000 << 600 << st(-1, -1, 1) << "1 0,0 1000x600" << st(-1, -1, 1);
        // With nothing chosen, the highest-index open view, 1, becomes large.
        QTest::newRow("two views, re-apply with nothing chosen takes the last open")
            << "1100" << -1 << false << 1000 << 600 << fresh << "clear 2; clear 3; 1 0,0 800x600; 0 800,0 200x120"
            << st(1, -1, -1);

        // Three and four views: tiles go down the right column in id order.
        QTest::newRow("three views, view 0 large, re-apply")
            << "1110" << -1 << false << 1000 << 600 << st(0, -1, -1)
            << "0 0,0 800x600; 1 800,0 200x120; 2 800,120 200x120" << st(0, -1, -1);
        QTest::newRow("three views, download view opened and asked for")
            << "1110" << 2 << false << 1000 << 600 << st(0, -1, -1)
            << "2 0,0 800x600; 0 800,0 200x120; 1 800,120 200x120" << st(2, -1, -1);
        QTest::newRow("four views, tiles in id order")
            << "1111" << 3 << false << 1000 << 600 << st(0, -1, -1)
            << "3 0,0 800x600; 0 800,0 200x120; 1 800,120 200x120; 2 800,240 200x120" << st(3, -1, -1);
        // 1001*4/5 is 800.8, truncated to 800; the tile is 1001/5 = 200 wide and 599/5 = 119 high,
        // so the second tile starts at y 119.
        QTest::newRow("sizes not divisible by five are truncated")
            << "1110" << 0 << false << 1001 << 599 << fresh
            << "0 0,0 800x599; 1 800,0 200x119; 2 800,119 200x119" << st(0, -1, -1);

        // The large view was closed (the download view switched off): the layout falls back to the last
        // open view and makes it large instead of leaving the large area empty.
        QTest::newRow("large download view closed, re-apply")
            << "1100" << -1 << false << 1000 << 600 << st(2, -1, -1)
            << "clear 2; clear 3; 1 0,0 800x600; 0 800,0 200x120" << st(1, -1, -1);
        // A closed view asked for is handled like the fallback: the last open view is made large.
        QTest::newRow("closed view asked for while another is large")
            << "1100" << 2 << false << 1000 << 600 << st(0, -1, -1)
            << "clear 2; clear 3; 1 0,0 800x600; 0 800,0 200x120" << st(1, -1, -1);
        QTest::newRow("full view closed, re-apply keeps a full view")
            << "0101" << -1 << false << 1000 << 600 << st(-1, -1, 0) << "clear 0; clear 2; 3 0,0 1000x600"
            << st(-1, -1, 3);

        // Every view is cleared and the previous state comes back unchanged, dual 0 included.
        QTest::newRow("nothing open: closed ones cleared, state kept")
            << "0000" << -1 << false << 1000 << 600 << st(1, 0, -1) << "clear 0; clear 1; clear 2; clear 3"
            << st(1, 0, -1);

        // Picture in picture.
        QTest::newRow("overlay on: view 0 fills, view 1 inset bottom left")
            << "1100" << -1 << true << 900 << 600 << st(0, -1, -1) << "0 0,0 900x600; 1 0,360 300x240 +top"
            << st(0, 0, -1);
        // In overlay mode dual_mode holds which view fills the area; asking for 1 sets it to 1 and
        // view 0 becomes the inset, while big_id stays 0.
        QTest::newRow("overlay: asking for view 1 swaps")
            << "1100" << 1 << true << 900 << 600 << st(0, 0, -1) << "1 0,0 900x600; 0 0,360 300x240 +top"
            << st(0, 1, -1);
        QTest::newRow("overlay: re-apply keeps the swap")
            << "1100" << -1 << true << 900 << 600 << st(0, 1, -1) << "1 0,0 900x600; 0 0,360 300x240 +top"
            << st(0, 1, -1);
        // An id other than 0 or 1 leaves dual_mode as it was.
        QTest::newRow("overlay: another id leaves the arrangement")
            << "1110" << 2 << true << 900 << 600 << st(0, 1, -1) << "1 0,0 900x600; 0 0,360 300x240 +top"
            << st(0, 1, -1);
        QTest::newRow("overlay: asking for view 0 swaps back")
            << "1100" << 0 << true << 900 << 600 << st(0, 1, -1) << "0 0,0 900x600; 1 0,360 300x240 +top"
            << st(0, 0, -1);
        // The inset is 1001/3 = 333 wide and 599*2/5 = 239 high, placed at y 599*3/5 = 359; from a
        // fresh state dual_mode becomes 0 while big_id stays -1.
        QTest::newRow("overlay: sizes truncated")
            << "1100" << -1 << true << 1001 << 599 << fresh << "0 0,0 1001x599; 1 0,359 333x239 +top" << st(-1, 0, -1);
        // With one open view the normal rule applies: view 0 goes full and dual_mode 1 is kept.
        QTest::newRow("overlay with the second view closed is the normal layout")
            << "1000" << -1 << true << 900 << 600 << st(0, 1, -1) << "0 0,0 900x600" << st(-1, 1, 0);
    }

    void layout()
    {
        QFETCH(QString, open);
        QFETCH(int, request);
        QFETCH(bool, overlay);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(layout_state, before);
        QFETCH(QString, steps);
        QFETCH(layout_state, after);

        const layout_result r = compute_layout(views_from(open), request, overlay, width, height, before);
        QCOMPARE(steps_text(r), steps);
        QCOMPARE(r.state.big_id, after.big_id);
        QCOMPARE(r.state.dual_mode, after.dual_mode);
        QCOMPARE(r.state.full_id, after.full_id);
        // Checked on every row: a large view and a full view are never set together.
        QVERIFY(r.state.big_id < 0 || r.state.full_id < 0);
    }

    // Pressing the large view's rescale button over and over alternates full and large; a sequence run
    // through the rules the way menu_layout keeps the state between passes.
    void rescale_sequence()
    {
        const QVector<layout_view> views = views_from(QStringLiteral("1100"));
        layout_state state;
        // Traced: 0 makes view 0 large, 0 again makes it full, 0 again large, 1 makes view 1
        // large, 1 again full, and -1 keeps it full.
        const int requests[] = {0, 0, 0, 1, 1, -1};
        const char *expected[] = {"0 0,0 800x600; 1 800,0 200x120", "0 0,0 1000x600",
                                  "0 0,0 800x600; 1 800,0 200x120", "1 0,0 800x600; 0 800,0 200x120",
                                  "1 0,0 1000x600", "1 0,0 1000x600"};
        for (int i = 0; i < 6; ++i) {
            const layout_result r = compute_layout(views, requests[i], false, 1000, 600, state);
            QCOMPARE(steps_text(r), QString::fromLatin1(expected[i]));
            // The state is carried into the next pass, which is what makes a repeated request
            // toggle.
            state = r.state;
        }
    }

    void diagnostic_lines()
    {
        // The expected log lines are compared as exact strings: a header naming the id chosen,
        // then one comma-separated line of numbers.
        const layout_result asked = normal_layout(views_from(QStringLiteral("1100")), 0, 1000, 600, layout_state());
        QCOMPARE(asked.log, QStringList({"normal_layout 0", "0,1,-1,-1,0,2"}));
        layout_state big;
        big.big_id = 1;
        const layout_result again = normal_layout(views_from(QStringLiteral("1100")), -1, 1000, 600, big);
        // With big_id 1 and no request, the header names view 1.
        QCOMPARE(again.log, QStringList({"normal_layout 1", "1,1,-1,1,-1,2"}));
        const layout_result dual = dual_layout(views_from(QStringLiteral("1100")), -1, 1000, 600, layout_state());
        // dual_layout's two lines must match in this order and spelling.
        QCOMPARE(dual.log, QStringList({"show buttom", "show top"}));
    }
};

// No application object is made; these tests only call the layout functions on value types.
QTEST_APPLESS_MAIN(test_layout_rules)
#include "test_layout_rules.moc"
