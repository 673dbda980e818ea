/*
 * Builds the floating settings panel: seven labelled rows (capture mode, calibrate, aim point,
 * backup, download, identify, frame rate figures) above a row holding a read-only value field and
 * a slider. Capture choices go straight into the controller's capture_mode and capture_param
 * fields. The aim point and backup choices go to the controller's station state and to config.ini.
 * The constructor fills the texts and the initial mode before it connects any signal, then
 * restores the stored switches after connecting, so those restorations pass through the same slots
 * as an operator's choice. The panel starts hidden.
 */
#include "gimbal_menu.h"

#include "app_settings.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "resource_locator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

gimbal_menu::gimbal_menu(QWidget *parent, gimbal_control *controller_)
    : QWidget(parent)
    , controller(controller_)
{
    // Column 0 holds the seven labels and column 1 the matching control in the same row, so
    // labels[i] names the control placed in row i.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(5, 5, 5, 5);
    for (int i = 0; i < 7; ++i) {
        labels[i] = new QLabel(this);
        grid->addWidget(labels[i], i, 0);
    }
    capture_mode_box = new QComboBox(this);
    // Four empty items stand for the capture modes. retranslate gives them their texts, and their
    // indices 0 to 3 are what params_for_capture_mode receives.
    capture_mode_box->addItems({QString(), QString(), QString(), QString()});
    calibrate_button = new QPushButton(this);
    aim_point_box = new QComboBox(this);
    backup_box = new QComboBox(this);
    download_box = new QComboBox(this);
    identify_box = new QComboBox(this);
    figures_box = new QComboBox(this);
    // Each switch has two items, index 0 for off and 1 for on; the slots test index != 0.
    for (QComboBox *box : {aim_point_box, backup_box, download_box, identify_box, figures_box})
        box->addItems({QString(), QString()});
    grid->addWidget(capture_mode_box, 0, 1);
    grid->addWidget(calibrate_button, 1, 1);
    grid->addWidget(aim_point_box, 2, 1);
    grid->addWidget(backup_box, 3, 1);
    grid->addWidget(download_box, 4, 1);
    grid->addWidget(identify_box, 5, 1);
    grid->addWidget(figures_box, 6, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int row = 0; row <= 4; ++row)
        grid->setRowStretch(row, 1);

    value_display = new QLineEdit(this);
    value_display->setEnabled(false);
    value_display->setFixedHeight(value_display->minimumSizeHint().height());
    // Three times the minimum hint width leaves room for texts such as "60 s".
    value_display->setFixedWidth(3 * value_display->minimumSizeHint().width());
    slider = new QSlider(Qt::Horizontal, this);
    // The range is set before the value, so a delay_seconds outside 2 to 60 is clamped to the
    // nearer end on the slider.
    slider->setRange(2, 60);
    slider->setValue(controller->delay_seconds);
    auto *row = new QHBoxLayout;
    row->addWidget(value_display);
    row->addWidget(slider);
    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addLayout(row);

    setWindowTitle(QStringLiteral("settings"));
    identify_box->setItemText(0, QStringLiteral("off"));
    identify_box->setItemText(1, QStringLiteral("on"));
    // identify_box and its label get fixed texts here and are left out of retranslate.
    labels[5]->setText(QStringLiteral("identify"));
    retranslate();
    // This runs before the connections, so the first selection of single shot reaches the
    // controller directly and not through the combo box signal.
    params_for_capture_mode(0);

    connect(capture_mode_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &gimbal_menu::params_for_capture_mode);
    connect(slider, &QSlider::valueChanged, this, &gimbal_menu::set_display_value);
    connect(calibrate_button, &QPushButton::pressed, this, &gimbal_menu::calibrate_slot);
    connect(aim_point_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &gimbal_menu::aim_point_slot);
    connect(backup_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &gimbal_menu::backup_slot);
    // Only figures_box turns into a signal; download_box and identify_box have no handler in this
    // panel.
    connect(figures_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { Q_EMIT figures_toggled(index != 0); });

    // The stored index is read as a bool. The box starts at index 0, so moving it to 1 after the
    // connection above also runs aim_point_slot, which sets the state and writes index 1 back to
    // the file.
    if (read_setting(config_ini_path(), QStringLiteral("/AIM_POINT")).toBool()) {
        aim_point_box->setCurrentIndex(1);
        controller->state()->set_aim_point(true);
    }
    if (read_setting(config_ini_path(), QStringLiteral("/BACKUP")).toBool()) {
        backup_box->setCurrentIndex(1);
        controller->state()->set_backup(true);
    }

    hide();
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
}

// Shared by the four switches that follow the language; index 0 is off and 1 is on.
void gimbal_menu::set_off_on(QComboBox *box)
{
    box->setItemText(0, tr("off"));
    box->setItemText(1, tr("on"));
}

// Only item texts change here, so the current indices and the controller's values stay as they are
// when the language changes.
void gimbal_menu::retranslate()
{
    capture_mode_box->setItemText(0, tr("single shot"));
    capture_mode_box->setItemText(1, tr("continue shot"));
    capture_mode_box->setItemText(2, tr("delay shot"));
    capture_mode_box->setItemText(3, tr("timer shot"));
    labels[0]->setText(tr("capture mode"));
    labels[1]->setText(tr("calibrate button"));
    calibrate_button->setText(tr("calibrate"));
    labels[2]->setText(tr("aim point"));
    labels[3]->setText(tr("backup"));
    labels[4]->setText(tr("download"));
    labels[6]->setText(tr("frame rate"));
    for (QComboBox *box : {aim_point_box, backup_box, download_box, figures_box})
        set_off_on(box);
}

// mode is the combo index 0 to 3, and the controller keeps it one higher, so delay shot (index 2)
// is stored as 3. The slider and value field show only for delay and timer shot, each of which
// loads its own stored seconds as the capture parameter.
void gimbal_menu::params_for_capture_mode(int mode)
{
    slider->hide();
    value_display->hide();
    controller->capture_mode = mode + 1;
    // Selecting the item re-enters this slot once with the same mode; the work below is idempotent.
    capture_mode_box->setCurrentIndex(mode);
    if (mode == 2 || mode == 3) {
        const int seconds = mode == 2 ? controller->delay_seconds : controller->timer_seconds;
        slider->show();
        value_display->show();
        // When the value changes, setValue also runs set_display_value through the slider's
        // signal, which writes capture_param as well.
        slider->setValue(seconds);
        controller->capture_param = seconds;
        value_display->setText(QStringLiteral("%1 s").arg(slider->value()));
    }
}

// The text follows the current mode. With continue shot (index 1) a value of 5 reads "5 num", with
// delay or timer shot it reads "5 s", and single shot leaves the text alone. capture_param takes
// the value in every mode.
void gimbal_menu::set_display_value(int v)
{
    switch (capture_mode_box->currentIndex()) {
    case 1:
        value_display->setText(QStringLiteral("%1 num").arg(v));
        break;
    case 2:
    case 3:
        value_display->setText(QStringLiteral("%1 s").arg(v));
        break;
    default:
        break;
    }
    controller->capture_param = v;
}

void gimbal_menu::calibrate_slot()
{
    controller->one_key_calculate();
}

void gimbal_menu::aim_point_slot(int index)
{
    // The stored index, 0 or 1, is what the constructor later reads back as a bool.
    controller->state()->set_aim_point(index != 0);
    write_setting(config_ini_path(), QStringLiteral("/AIM_POINT"), index);
}

void gimbal_menu::backup_slot(int index)
{
    controller->state()->set_backup(index != 0);
    write_setting(config_ini_path(), QStringLiteral("/BACKUP"), index);
}

void gimbal_menu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor shade(0, 0, 0, 160);
    // All three stops share one colour, so the gradient paints a uniform black at alpha 160 of 255
    // over the panel and the video beneath stays partly visible.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, shade);
    gradient.setColorAt(0.5, shade);
    gradient.setColorAt(1, shade);
    painter.fillRect(rect(), gradient);
}
