/*
 * Builds the panel as a two-column grid of label and control rows above a value row, which holds a
 * read-only display and a slider. It keeps the capture mode, aim point and backup choices in step
 * with the controller, the aim_point and backup flags, and config.ini. Item and label texts are
 * created empty and filled by retranslate(), so a language switch only needs that call again. The
 * capture-mode slot records the mode in the controller and shows or hides the value row. The
 * slider's slot formats the display by the current mode and passes each value on as the capture
 * parameter.
 */
#include "gimbal_menu.h"

#include "app_settings.h"
#include "gimbal_control.h"
#include "global_state.h"
#include "resource_locator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The two empty items get their off/on texts from retranslate(). The slots below read index 0 as
// off and 1 as on.
QComboBox *off_on_box(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({QString(), QString()});
    return box;
}

} // namespace

gimbal_menu::gimbal_menu(QWidget *parent, gimbal_control *controller_)
    : QWidget(parent)
    , controller(controller_)
{
    setObjectName(QStringLiteral("gimbal_menu"));
    auto *grid = new QGridLayout;
    grid->setContentsMargins(5, 5, 5, 5);
    capture_mode_label = new QLabel(this);
    capture_mode_box = new QComboBox(this);
    // Four placeholder items, one per capture mode, named in retranslate(). Indices 0 to 3 become
    // controller capture modes 1 to 4 in params_for_capture_mode.
    capture_mode_box->addItems({QString(), QString(), QString(), QString()});
    calibrate_label = new QLabel(this);
    calibrate_button = new QPushButton(this);
    aim_point_label = new QLabel(this);
    aim_point_box = off_on_box(this);
    backup_label = new QLabel(this);
    backup_box = off_on_box(this);
    download_label = new QLabel(this);
    download_box = off_on_box(this);
    // Offered, but nothing acts on it; its texts are not renewed by a language switch.
    identify_label = new QLabel(tr("identify"), this);
    identify_box = new QComboBox(this);
    identify_box->addItems({tr("off"), tr("on")});
    picture_label = new QLabel(this);
    picture_button = new QPushButton(this);
    // The picture row stays hidden until set_picture_menu is given a menu.
    picture_label->hide();
    picture_button->hide();

    // The list order is the grid row order, rows 0 to 6.
    const QList<QPair<QWidget *, QWidget *>> rows = {
        {capture_mode_label, capture_mode_box}, {calibrate_label, calibrate_button}, {aim_point_label, aim_point_box},
        {backup_label, backup_box},             {download_label, download_box},      {identify_label, identify_box},
        {picture_label, picture_button}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(rows[r].first, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Only rows 0 to 4 stretch, so the identify and picture rows keep their natural height.
    for (int r = 0; r <= 4; ++r)
        grid->setRowStretch(r, 1);

    value_display = new QLineEdit(this);
    value_display->setEnabled(false);
    value_display->setFixedHeight(value_display->minimumSizeHint().height());
    value_display->setFixedWidth(3 * value_display->minimumSizeHint().width());
    value_slider = new QSlider(Qt::Horizontal, this);
    // The slider is read as seconds in the delay and timer modes and as a count in continuous mode
    // (see set_display_value).
    value_slider->setRange(2, 60);
    // Set before any connection, so the display starts empty.
    value_slider->setValue(controller->delay_seconds);
    auto *row = new QHBoxLayout;
    row->addWidget(value_display);
    row->addWidget(value_slider);
    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addLayout(row);

    // This fills the texts of the items and labels created empty above.
    retranslate();
    setWindowTitle(tr("settings"));
    // Starts in single shot: the value row is hidden and the controller's capture_mode is set to
    // 1.
    params_for_capture_mode(0);

    connect(capture_mode_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &gimbal_menu::params_for_capture_mode);
    connect(calibrate_button, &QPushButton::pressed, this, &gimbal_menu::calibrate_slot);
    connect(aim_point_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &gimbal_menu::aim_point_slot);
    connect(backup_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &gimbal_menu::backup_slot);
    connect(value_slider, &QSlider::valueChanged, this, &gimbal_menu::set_display_value);

    // This runs after the connections, so setCurrentIndex(1) also calls aim_point_slot(1), which
    // sets the flag and writes 1 back to config.ini; the same holds for backup below.
    if (read_setting(config_ini_path(), QStringLiteral("/AIM_POINT")).toBool()) {
        aim_point_box->setCurrentIndex(1);
        aim_point = true;
    }
    if (read_setting(config_ini_path(), QStringLiteral("/BACKUP")).toBool()) {
        backup_box->setCurrentIndex(1);
        backup = true;
    }
    hide();
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
}

void gimbal_menu::retranslate()
{
    const QStringList modes = {tr("single shot"), tr("continue shot"), tr("delay shot"), tr("timer shot")};
    for (int i = 0; i < modes.size(); ++i)
        capture_mode_box->setItemText(i, modes[i]);
    capture_mode_label->setText(tr("capture mode"));
    calibrate_label->setText(tr("calibrate button"));
    calibrate_button->setText(tr("calibrate"));
    aim_point_label->setText(tr("aim point"));
    backup_label->setText(tr("backup"));
    download_label->setText(tr("download"));
    for (QComboBox *box : {aim_point_box, backup_box, download_box}) {
        box->setItemText(0, tr("off"));
        box->setItemText(1, tr("on"));
    }
    picture_label->setText(tr("picture"));
    picture_button->setText(tr("filter, enhancement, turn"));
}

void gimbal_menu::set_picture_menu(QMenu *menu)
{
    picture_button->setMenu(menu);
    picture_label->setVisible(menu != nullptr);
    picture_button->setVisible(menu != nullptr);
}

void gimbal_menu::params_for_capture_mode(int mode)
{
    value_slider->hide();
    value_display->hide();
    // The box index plus one is the controller mode: for example, delay shot at index 2 gives
    // capture_mode 3.
    controller->capture_mode = mode + 1;
    {
        // Selecting the item from here must not run this slot a second time.
        const QSignalBlocker quiet(capture_mode_box);
        capture_mode_box->setCurrentIndex(mode);
    }
    // Only delay (2) and timer (3) show the slider; continuous shot (1) keeps it hidden from here.
    if (mode == 2 || mode == 3) {
        const int seconds = mode == 2 ? controller->delay_seconds : controller->timer_seconds;
        value_slider->show();
        value_display->show();
        value_slider->setValue(seconds);
        // setValue emits valueChanged only when the value changes, so capture_param and the text
        // are set here as well. For example, with delay_seconds 5 on a slider already at 5, no
        // signal fires, yet capture_param becomes 5 and the display reads "5 s".
        controller->capture_param = seconds;
        value_display->setText(QStringLiteral("%1 s").arg(value_slider->value()));
    }
}

void gimbal_menu::set_display_value(int v)
{
    // The text follows the mode: a count in continuous shot, seconds in delay and timer. Single
    // shot leaves the text as it was, but capture_param is updated in every mode.
    const int mode = capture_mode_box->currentIndex();
    if (mode == 1)
        value_display->setText(QStringLiteral("%1 num").arg(v));
    else if (mode == 2 || mode == 3)
        value_display->setText(QStringLiteral("%1 s").arg(v));
    controller->capture_param = v;
}

void gimbal_menu::calibrate_slot()
{
    controller->one_key_calculate();
}

void gimbal_menu::aim_point_slot(int i)
{
    // Any index but 0 counts as on. The index itself is stored under /AIM_POINT and read back as a
    // bool at construction.
    aim_point = i != 0;
    write_setting(config_ini_path(), QStringLiteral("/AIM_POINT"), i);
}

void gimbal_menu::backup_slot(int i)
{
    backup = i != 0;
    write_setting(config_ini_path(), QStringLiteral("/BACKUP"), i);
}

void gimbal_menu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With the same colour at all three stops, the gradient paints flat black at alpha 160 of 255
    // over the whole panel, so the view behind shows through.
    const QColor shade(0, 0, 0, 160);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, shade);
    gradient.setColorAt(0.5, shade);
    gradient.setColorAt(1, shade);
    painter.fillRect(rect(), gradient);
}
