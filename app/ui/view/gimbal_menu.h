#pragma once

#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class gimbal_control;

// The floating settings panel of a live view: how the capture button takes photos (single,
// continuous, delayed or timed, with the count or seconds on the slider), the gimbal's one-key
// calibration, and the aiming reticle and local video backup switches (kept in config.ini).
// Capture choices go straight into the controller, which both live views share.
class gimbal_menu : public QWidget
{
    Q_OBJECT

public:
    gimbal_menu(QWidget *parent, gimbal_control *controller);

    void retranslate();

    QComboBox *capture_mode_box = nullptr;
    QPushButton *calibrate_button = nullptr;
    QComboBox *aim_point_box = nullptr;
    QComboBox *backup_box = nullptr;
    QComboBox *download_box = nullptr;
    QComboBox *identify_box = nullptr;
    // Frame rate and latency figures over the picture; not kept in the settings.
    QComboBox *figures_box = nullptr;
    QLineEdit *value_display = nullptr;
    QSlider *slider = nullptr;

Q_SIGNALS:
    // The figures overlay was switched on or off.
    void figures_toggled(bool on);

public Q_SLOTS:
    void set_display_value(int v);
    void params_for_capture_mode(int mode);
    void calibrate_slot();
    void aim_point_slot(int index);
    void backup_slot(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void set_off_on(QComboBox *box);

    gimbal_control *controller;
    QLabel *labels[7] = {};
};
