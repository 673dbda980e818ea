// The live view's overlay buttons keep their look as a pixmap: it must look exactly as a plain
// button with the view's style sheet in every state, and follow each change of state.
#include "overlay_button.h"
#include "image_difference.h"
#include "resource_locator.h"

#include <QtTest>

namespace {

// One row of button settings, applied alike to a plain QPushButton and to an overlay_button so
// their grabs can be compared. A null icon means the button gets no icon.
struct button_state
{
    const char *icon;
    QString text;
    bool checkable, checked, enabled, down;
    QSize size;
};

// Applies a row in a fixed order. The icon is sized to the whole button and the button takes no
// focus, so focus cannot set one grab apart from the other.
template <class Button>
void set_up(Button &b, const button_state &s)
{
    if (s.icon)
        b.setIcon(QIcon(QStringLiteral(":/tervane/icons/") + QLatin1String(s.icon) + QStringLiteral(".png")));
    b.setText(s.text);
    b.setCheckable(s.checkable);
    b.setChecked(s.checked);
    b.setEnabled(s.enabled);
    b.setDown(s.down);
    b.setFocusPolicy(Qt::NoFocus);
    b.setGeometry(QRect(QPoint(0, 0), s.size));
    b.setIconSize(s.size);
}

// A button on a picture-like background, grabbed with what is under it.
QImage face(QWidget &area)
{
    // Both grabs are converted to ARGB32 so that their pixels are compared in one format.
    return area.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class test_overlay_button : public QObject
{
    Q_OBJECT

    QString sheet;

private Q_SLOTS:
    void initTestCase()
    {
        // The style sheet is loaded once for all tests. An empty sheet fails here, before any
        // comparison could pass against unstyled buttons.
        sheet = load_style_sheet(QStringLiteral(":/theme/qss/realtimeview.qss"));
        QVERIFY(!sheet.isEmpty());
    }

    void looks_like_a_plain_button_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("icon") << 0;
        QTest::newRow("checked") << 1;
        QTest::newRow("disabled") << 2;
        QTest::newRow("pressed") << 3;
        QTest::newRow("text, wide") << 4;
        QTest::newRow("small") << 5;
    }

    void looks_like_a_plain_button()
    {
        // Indexed by the data row number, so this order must match the rows in
        // looks_like_a_plain_button_data.
        static const button_state rows[] = {
            {"shot_dark", {}, false, false, true, false, {40, 40}},
            {"track_dark", {}, true, true, true, false, {40, 40}},
            {"focus_add_dark", {}, false, false, false, false, {36, 36}},
            {"zoom_in_dark", {}, false, false, true, true, {40, 40}},
            {"close", QStringLiteral("superposition"), false, false, true, false, {120, 30}},
            {"power_dark", {}, false, false, true, false, {14, 14}},
        };
        QFETCH(int, row);
        const button_state &s = rows[row];
        QWidget plain_area, kept_area;
        // Both areas get the same sheet, size and filled green background, so each button is
        // grabbed over the same backdrop.
        for (QWidget *area : {&plain_area, &kept_area}) {
            area->setStyleSheet(sheet);
            area->resize(s.size);
            area->setAutoFillBackground(true);
            QPalette p = area->palette();
            p.setColor(QPalette::Window, QColor(90, 140, 60));
            area->setPalette(p);
        }
        QPushButton plain(&plain_area);
        overlay_button kept(&kept_area);
        set_up(plain, s);
        set_up(kept, s);
        const QImage reference = face(plain_area);
        const QImage first = face(kept_area);
        // A negative difference fails as well as one above rounding.
        QVERIFY2(max_channel_difference(first, reference) >= 0 && max_channel_difference(first, reference) <= rounding,
                 qPrintable(QString::number(max_channel_difference(first, reference))));
        // Drawn again from the kept look: the same picture, and no second drawing.
        QCOMPARE(face(kept_area), first);
        QCOMPARE(kept.looks_drawn(), 1);
    }

    // Each change below is made on the overlay button and on the plain one alike. After each the
    // two must still match, and looks_drawn must rise by exactly one, from 1 up to 5.
    void each_change_of_state_is_drawn_once()
    {
        QWidget area;
        area.setStyleSheet(sheet);
        area.resize(200, 100);
        overlay_button b(&area);
        set_up(b, {"track_dark", {}, true, false, true, false, {40, 40}});
        QWidget plain_area;
        plain_area.setStyleSheet(sheet);
        plain_area.resize(200, 100);
        QPushButton plain(&plain_area);
        set_up(plain, {"track_dark", {}, true, false, true, false, {40, 40}});

        const auto same_as_plain = [&] {
            const int d = max_channel_difference(b.grab().toImage(), plain.grab().toImage());
            return d >= 0 && d <= rounding;
        };
        QVERIFY(same_as_plain());
        const QImage unchecked = b.grab().toImage();
        QCOMPARE(b.looks_drawn(), 1);

        b.setChecked(true);
        plain.setChecked(true);
        QVERIFY(same_as_plain());
        // The checked grab must be more than 20 apart from the unchecked one, so the match with
        // the plain button is not trivial.
        QVERIFY(max_channel_difference(b.grab().toImage(), unchecked) > 20);
        QCOMPARE(b.looks_drawn(), 2);

        // A new icon (as the record and track buttons get when their state flips).
        b.setIcon(QIcon(QStringLiteral(":/tervane/icons/tracked.png")));
        plain.setIcon(QIcon(QStringLiteral(":/tervane/icons/tracked.png")));
        QVERIFY(same_as_plain());
        QCOMPARE(b.looks_drawn(), 3);

        // Resized with the view.
        b.resize(52, 52);
        // Size and icon size change together, as set_up sets them.
        b.setIconSize({52, 52});
        plain.resize(52, 52);
        plain.setIconSize({52, 52});
        QVERIFY(same_as_plain());
        QCOMPARE(b.looks_drawn(), 4);

        // A new style sheet changes the look without changing the button's state.
        const QString other = sheet + QStringLiteral("QPushButton { background: rgb(200, 30, 30); }");
        // The sheet is set on the parent areas, not on the buttons themselves.
        area.setStyleSheet(other);
        plain_area.setStyleSheet(other);
        QVERIFY(same_as_plain());
        QCOMPARE(b.looks_drawn(), 5);
    }
};

// Widgets need a full application, so QTEST_MAIN is used here.
QTEST_MAIN(test_overlay_button)
#include "test_overlay_button.moc"
