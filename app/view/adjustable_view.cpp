/*
 * Builds the gimbal tuning page: six gain fields per axis and four travel-limit fields, each with
 * a caption button and a validator, placed on a grid that scales with the sub-window. An axis's
 * commit button reads that axis's six gains in the C locale, multiplies each by ten into one byte
 * and passes the six bytes to the gimbal settings. The limit commit checks the four limits,
 * reorders them, flips the sign of the lower ones and passes four bytes on. Any field that fails
 * its check stops that whole send.
 */
#include "adjustable_view.h"

#include <varnak/gimbal_settings.h>

#include <QDebug>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

// Indexed by axis number 0, 1, 2: lower case in object names and logs, upper-cased in the commit
// log by shifting from 'a' to 'A'.
const char axis_names[3] = {'x', 'y', 'z'};

// Gains and limits are engineering numbers: a point is the decimal sign whatever the desktop's
// language, and no group separator may sneak in ("2,3" would read as 23 or as nothing).
QLocale number_locale()
{
    QLocale c = QLocale::c();
    // With RejectGroupSeparator, toFloat and toInt fail on "1,000" instead of reading it.
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

struct limit_range
{
    int low;
    int high;
    const char *initial;
};

// Indexed like limit_fields; low and high set each field's validator and initial is its starting
// text, so the lower-limit validators run from -40 to -10 and from -150 to -10.
const limit_range limit_ranges[4] = {
    {10, 40, "40"},     // x upper
    {-40, -10, "-40"},  // x lower
    {10, 150, "150"},   // z upper
    {-150, -10, "-150"} // z lower
};

} // namespace

adjustable_view::adjustable_view(QMdiArea *area, gimbal_settings *gimbal_)
    : basic_view(area)
    , gimbal(gimbal_)
{
    const QLocale locale = number_locale();
    // One decimal from 0 to 25.5: times ten, the top gain becomes 255, the largest byte; all
    // eighteen gain fields share this validator.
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
            // Captions are buttons that take neither focus nor clicks, so they serve only as
            // labels.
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
    // Comes last because it sets the text of every caption and commit button created above.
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
}

void adjustable_view::update_view()
{
    place_corner_buttons();
    const int W = width();
    const int H = height();
    // Grid: u is a column, m the left margin, r the row pitch, h a row's height. With W 1200 and H
    // 660: u 200, m 60, r 60, h 27, fields 120 wide; x captions at 60 with fields at 260, y at 460
    // and 660, z at 860 and 1060.
    const int u = W / 6;
    const int m = W / 20;
    const int r = H / 11;
    const int h = H / 24;
    const int field_width = W / 10;
    for (int axis = 0; axis < 3; ++axis) {
        const int caption_x = m + 2 * axis * u;
        const int field_x = caption_x + u;
        for (int k = 0; k < gain_count; ++k) {
            gain_captions[axis][k]->setGeometry(caption_x, r * (k + 1), u, h);
            gain_fields[axis][k]->setGeometry(field_x, r * (k + 1), field_width, h);
        }
        // Gains fill rows 1 to 6; each axis's commit sits in row 7 under its fields.
        commit_buttons[axis]->setGeometry(field_x, r * 7, field_width, h);
    }
    // Rows 8 and 9: upper, then lower limits; x in the x columns, z in the z columns.
    for (int i = 0; i < 4; ++i) {
        // The z limits take the z gain columns (m + 4u).
        const int caption_x = (i < 2 ? m : m + 4 * u);
        const int row = (i % 2 == 0) ? 8 : 9;
        limit_captions[i]->setGeometry(caption_x, r * row, u, h);
        limit_fields[i]->setGeometry(caption_x + u, r * row, field_width, h);
    }
    // Row 10, under the z limit fields.
    limit_commit->setGeometry(m + 5 * u, r * 10, field_width, h);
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
        // validate needs a modifiable string and cursor position, hence the copies; Intermediate
        // text, such as "30", is refused here.
        if (gain_validator->validate(text, position) != QValidator::Acceptable || !parsed) {
            qDebug("%c gains not sent: %s holds \"%s\", not a gain of 0 to 25.5", axis_names[axis],
                   qPrintable(gain_captions[axis][k]->text()), qPrintable(gain_fields[axis][k]->text()));
            return false;
        }
        // Multiplied in single precision: the float nearest 2.3 lies just below it, and only the rounding
        // of a single-precision product brings 2.3 × 10 back to 23 (in double precision it truncates to 22).
        const float scaled = value * 10.0f;
        // Truncated to a byte: 1.0 gives 10, 25.5 gives 255.
        bytes->append(char(static_cast<unsigned char>(static_cast<int>(scaled))));
    }
    return true;
}

void adjustable_view::commit_axis(int axis)
{
    QByteArray bytes;
    // Without gimbal settings nothing is sent and nothing is logged.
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
            // The number logged is the sent position, 1 to 4, not the field index.
            qDebug("tmp%d error %d", i + 1, value);
            return;
        }
        // Every value is between 10 and 150 here, so it fits an unsigned byte.
        bytes.append(char(static_cast<unsigned char>(value)));
    }
    if (gimbal)
        gimbal->limitSet(bytes);
}

void adjustable_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole page with one opaque colour, behind the fields and captions.
    painter.fillRect(rect(), QColor(0x12, 0x19, 0x22));
}

void adjustable_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    // Lays the fields out again for the new size, after the base class has handled the resize.
    update_view();
}
