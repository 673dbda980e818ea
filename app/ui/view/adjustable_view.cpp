#include "adjustable_view.h"

#include <varnak/gimbal_settings.h>

#include <QDebug>
#include <QDoubleValidator>
#include <QEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPair>
#include <QPushButton>
#include <QVector>

namespace {

const char axis_names[3] = {'x', 'y', 'z'};

// Gains and limits are engineering numbers: a point is the decimal sign whatever the desktop's
// language, and no group separator may sneak in ("2,3" would read as 23 or as nothing).
QLocale number_locale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

struct limit_range
{
    int low;
    int high;
    const char *initial;
};

const limit_range limit_ranges[4] = {
    {10, 40, "40"},     // x upper
    {-40, -10, "-40"},  // x lower
    {10, 150, "150"},   // z upper
    {-150, -10, "-150"} // z lower
};

// The widest value any field holds once it is valid.
const char widest_value[] = "-150";

// Room the program's push buttons and line edits take around their text: a 1-pixel frame and the
// inner margin on each side across, frame and margin above and below.
constexpr int frame_across = 8;
constexpr int frame_down = 6;
// The corner buttons (return above, rescale below) take this much of the view's right edge, down to
// corner_bottom.
constexpr int corner_width = 25;
constexpr int corner_bottom = 60;

int text_width(QWidget *widget, const QString &text)
{
    widget->ensurePolished();
    return widget->fontMetrics().horizontalAdvance(text);
}

int text_height(QWidget *widget)
{
    widget->ensurePolished();
    return widget->fontMetrics().height();
}

// A read-only value or caption of the compact face shows only where its whole text fits.
bool shows_whole(QLabel *label, int view_height)
{
    return label->geometry().bottom() < view_height && text_width(label, label->text()) <= label->width()
           && text_height(label) <= label->height();
}

QString shown_value(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("\u2013") : text;
}

} // namespace

adjustable_view::adjustable_view(QMdiArea *area, gimbal_settings *gimbal_)
    : basic_view(area)
    , gimbal(gimbal_)
{
    const QLocale locale = number_locale();
    gain_validator = new QDoubleValidator(0, 25.5, 1, this);
    gain_validator->setLocale(locale);
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < gain_count; ++k) {
            auto *field = new QLineEdit(QStringLiteral("1.0"), this);
            field->setObjectName(QStringLiteral("%1_gain_%2").arg(QLatin1Char(axis_names[axis])).arg(k));
            field->setValidator(gain_validator);
            gain_fields[axis][k] = field;
            auto *caption = new QPushButton(this);
            caption->setFocusPolicy(Qt::NoFocus);
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            gain_captions[axis][k] = caption;
        }
        commit_buttons[axis] = new QPushButton(this);
        commit_buttons[axis]->setObjectName(QStringLiteral("%1_commit").arg(QLatin1Char(axis_names[axis])));
    }
    connect(commit_buttons[0], &QPushButton::pressed, this, &adjustable_view::x_commit_slot);
    connect(commit_buttons[1], &QPushButton::pressed, this, &adjustable_view::y_commit_slot);
    connect(commit_buttons[2], &QPushButton::pressed, this, &adjustable_view::z_commit_slot);

    for (int i = 0; i < 4; ++i) {
        limit_validators[i] = new QIntValidator(limit_ranges[i].low, limit_ranges[i].high, this);
        limit_validators[i]->setLocale(locale);
        limit_fields[i] = new QLineEdit(QString::fromLatin1(limit_ranges[i].initial), this);
        limit_fields[i]->setValidator(limit_validators[i]);
        limit_captions[i] = new QPushButton(this);
        limit_captions[i]->setFocusPolicy(Qt::NoFocus);
        limit_captions[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    limit_commit = new QPushButton(this);
    limit_commit->setObjectName(QStringLiteral("limit_commit"));
    connect(limit_commit, &QPushButton::pressed, this, &adjustable_view::limit_slot);

    compact_title = new QLabel(this);
    compact_hint = new QLabel(this);
    compact_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int axis = 0; axis < 3; ++axis) {
        compact_axes[axis] = new QLabel(QString(QLatin1Char(axis_names[axis])), this);
        for (int k = 0; k < gain_count; ++k) {
            compact_gains[axis][k] = new QLabel(this);
            compact_gains[axis][k]->setAlignment(Qt::AlignCenter);
            connect(gain_fields[axis][k], &QLineEdit::textChanged, this, &adjustable_view::refresh_compact_values);
        }
    }
    for (QLabel *&label : compact_limits)
        label = new QLabel(this);
    for (QLineEdit *field : limit_fields)
        connect(field, &QLineEdit::textChanged, this, &adjustable_view::refresh_compact_values);
    // The compact face is text on the view's own dark fill, whatever the application's style says.
    setStyleSheet(styleSheet() + QStringLiteral("\nQLabel { color: #FFFFFF; background: transparent; }\n"));
    retranslate();
}

void adjustable_view::retranslate()
{
    const QString captions[3][gain_count] = {
        {tr("x position loop Kp"), tr("x speed loop Kp"), tr("x speed loop Ki"), tr("x speed loop Kd"),
         tr("x electric loop Kp"), tr("x electric loop Ki")},
        {tr("y position loop Kp"), tr("y speed loop Kp"), tr("y speed loop Ki"), tr("y speed loop Kd"),
         tr("y electric loop Kp"), tr("y electric loop Ki")},
        {tr("z position loop Kp"), tr("z speed loop Kp"), tr("z speed loop Ki"), tr("z speed loop Kd"),
         tr("z electric loop Kp"), tr("z electric loop Ki")},
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < gain_count; ++k)
            gain_captions[axis][k]->setText(captions[axis][k]);
        commit_buttons[axis]->setText(tr("commit"));
    }
    limit_captions[0]->setText(tr("x upper limit [10,40]"));
    limit_captions[1]->setText(tr("x lower limit [-10,-40]"));
    limit_captions[2]->setText(tr("z upper limit [10,150]"));
    limit_captions[3]->setText(tr("z lower limit [-10,-150]"));
    limit_commit->setText(tr("commit"));
    compact_title->setText(tr("gimbal tuning"));
    compact_hint->setText(tr("enlarge to edit") + QStringLiteral(" \u2192"));
    refresh_compact_values();
    // Texts of another language have other widths: the face that fits may change with them.
    update_view();
}

void adjustable_view::refresh_compact_values()
{
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < gain_count; ++k)
            compact_gains[axis][k]->setText(shown_value(gain_fields[axis][k]->text()));
    // Lower limit, then upper, as the axis travels.
    const QString range = QStringLiteral("%1 %2\u2026%3");
    compact_limits[0]->setText(
        range.arg(tr("x limits"), shown_value(limit_fields[1]->text()), shown_value(limit_fields[0]->text())));
    compact_limits[1]->setText(
        range.arg(tr("z limits"), shown_value(limit_fields[3]->text()), shown_value(limit_fields[2]->text())));
}

void adjustable_view::update_view()
{
    place_corner_buttons();
    const bool editing = lay_out_editing_face();
    if (!editing)
        lay_out_compact_face();
    show_face(!editing);
}

bool adjustable_view::lay_out_editing_face()
{
    const int W = width();
    const int H = height();
    const int u = W / 6;
    const int m = W / 20;
    const int r = H / 11;
    const int field_width = W / 10;

    // Fields and captions are never lower than their text needs: they take H/24 where that is enough,
    // and the editing face gives way when even rows H/11 apart are too close for that height.
    int row_height = 0;
    for (QWidget *widget : {static_cast<QWidget *>(gain_fields[0][0]), static_cast<QWidget *>(gain_captions[0][0])})
        row_height = qMax(row_height, text_height(widget) + frame_down);
    if (r < row_height)
        return false;
    const int h = qMax(H / 24, row_height);

    QVector<QPair<QWidget *, QRect>> places;
    // A caption wider than its column reaches to the left into the gap after the column before it
    // (or the view's margin): the field it names stays where the proportions put it.
    const auto place_caption = [&](QPushButton *caption, int column, int y) {
        const int caption_x = m + column * u;
        const int needed = qMax(u, text_width(caption, caption->text()) + frame_across);
        const int left_bound = column == 0 ? 2 : m + (column - 1) * u + field_width + 4;
        const int x = caption_x + u - needed;
        places.append({caption, QRect(x, y, needed, h)});
        return x >= left_bound;
    };
    const auto place_field = [&](QWidget *field, const QString &widest, int column, int y) {
        places.append({field, QRect(m + column * u, y, field_width, h)});
        return text_width(field, widest) + frame_across <= field_width;
    };

    bool fits = true;
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < gain_count; ++k) {
            fits = place_caption(gain_captions[axis][k], 2 * axis, r * (k + 1)) && fits;
            fits = place_field(gain_fields[axis][k], QLatin1String(widest_value), 2 * axis + 1, r * (k + 1)) && fits;
        }
        fits = place_field(commit_buttons[axis], commit_buttons[axis]->text(), 2 * axis + 1, r * 7) && fits;
    }
    // Rows 8 and 9: upper, then lower limits; x in the x columns, z in the z columns.
    for (int i = 0; i < 4; ++i) {
        const int column = i < 2 ? 0 : 4;
        const int row = (i % 2 == 0) ? 8 : 9;
        fits = place_caption(limit_captions[i], column, r * row) && fits;
        fits = place_field(limit_fields[i], QLatin1String(widest_value), column + 1, r * row) && fits;
    }
    fits = place_field(limit_commit, limit_commit->text(), 5, r * 10) && fits;
    if (!fits)
        return false;
    for (const auto &place : places)
        place.first->setGeometry(place.second);
    return true;
}

void adjustable_view::lay_out_compact_face()
{
    const int W = width();
    const int margin = 4;
    const int line = text_height(compact_title) + 2;
    const int beside_corner = W - corner_width - 2 * margin;

    // Title beside the return button, the hint beside the rescale button it points at.
    compact_title->setGeometry(margin, (corner_width - line) / 2, beside_corner, line);
    compact_hint->setGeometry(margin, 35 + (corner_width - line) / 2, beside_corner, line);

    // Below the corner buttons the whole width: axis letter, then its six gains in equal cells.
    int axis_width = 0;
    for (QLabel *axis : compact_axes)
        axis_width = qMax(axis_width, text_width(axis, axis->text()) + 6);
    const int cell = (W - 2 * margin - axis_width) / gain_count;
    int y = corner_bottom + 1;
    for (int axis = 0; axis < 3; ++axis, y += line) {
        compact_axes[axis]->setGeometry(margin, y, axis_width, line);
        for (int k = 0; k < gain_count; ++k)
            compact_gains[axis][k]->setGeometry(margin + axis_width + k * cell, y, cell, line);
    }
    const int half = (W - 2 * margin) / 2;
    compact_limits[0]->setGeometry(margin, y, half, line);
    compact_limits[1]->setGeometry(margin + half, y, half, line);
}

void adjustable_view::show_face(bool compact)
{
    compact_face = compact;
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < gain_count; ++k) {
            gain_fields[axis][k]->setVisible(!compact);
            gain_captions[axis][k]->setVisible(!compact);
        }
        commit_buttons[axis]->setVisible(!compact);
    }
    for (int i = 0; i < 4; ++i) {
        limit_fields[i]->setVisible(!compact);
        limit_captions[i]->setVisible(!compact);
    }
    limit_commit->setVisible(!compact);

    // Whatever of the compact face does not fit whole is left out rather than shown cut.
    QVector<QLabel *> labels{compact_title, compact_hint, compact_limits[0], compact_limits[1]};
    for (int axis = 0; axis < 3; ++axis) {
        labels << compact_axes[axis];
        for (QLabel *gain : compact_gains[axis])
            labels << gain;
    }
    for (QLabel *label : labels)
        label->setVisible(compact && shows_whole(label, height()));
}

bool adjustable_view::axis_bytes(int axis, QByteArray *bytes) const
{
    const QLocale locale = number_locale();
    bytes->clear();
    for (int k = 0; k < gain_count; ++k) {
        QString text = gain_fields[axis][k]->text();
        int position = 0;
        bool parsed = false;
        const float value = locale.toFloat(text, &parsed);
        if (gain_validator->validate(text, position) != QValidator::Acceptable || !parsed) {
            qDebug("%c gains not sent: %s holds \"%s\", not a gain of 0 to 25.5", axis_names[axis],
                   qPrintable(gain_captions[axis][k]->text()), qPrintable(gain_fields[axis][k]->text()));
            return false;
        }
        // Multiplied in single precision: the float nearest 2.3 lies just below it, and only the rounding
        // of a single-precision product brings 2.3 × 10 back to 23 (in double precision it truncates to 22).
        const float scaled = value * 10.0f;
        bytes->append(char(static_cast<unsigned char>(static_cast<int>(scaled))));
    }
    return true;
}

void adjustable_view::commit_axis(int axis)
{
    QByteArray bytes;
    if (!gimbal || !axis_bytes(axis, &bytes))
        return;
    gimbal->adjustableSet(static_cast<e_axis>(axis), bytes);
    qDebug("%c array: %s", axis_names[axis] - 'a' + 'A', bytes.toHex(' ').constData());
}

void adjustable_view::x_commit_slot()
{
    qDebug("x_commit_slot");
    commit_axis(axis_x);
}

void adjustable_view::y_commit_slot()
{
    qDebug("y_commit_slot");
    commit_axis(axis_y);
}

void adjustable_view::z_commit_slot()
{
    qDebug("z_commit_slot");
    commit_axis(axis_z);
}

void adjustable_view::limit_slot()
{
    const QLocale locale = number_locale();
    // Sent order: -x lower, x upper, -z lower, z upper; fields are x upper, x lower, z upper, z lower.
    const struct
    {
        int field;
        int sign;
        int low;
        int high;
    } order[4] = {
        {1, -1, 10, 40},
        {0, 1, 10, 40},
        {3, -1, 10, 150},
        {2, 1, 10, 150},
    };
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        const auto &step = order[i];
        // Checked before it becomes a byte, so that no typed value can wrap into the range.
        const int value = step.sign * locale.toInt(limit_fields[step.field]->text());
        if (value < step.low || value > step.high) {
            qDebug("tmp%d error %d", i + 1, value);
            return;
        }
        bytes.append(char(static_cast<unsigned char>(value)));
    }
    if (gimbal)
        gimbal->limitSet(bytes);
}

void adjustable_view::changeEvent(QEvent *event)
{
    basic_view::changeEvent(event);
    // A new font or style sheet changes what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        update_view();
}

void adjustable_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x12, 0x19, 0x22));
}

void adjustable_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    update_view();
}
