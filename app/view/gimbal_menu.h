#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class gimbal_control;

// The floating settings panel of a live view: how the capture button takes photos (single, continuous,
// delayed or timed, with a count or seconds), the gimbal's one-key calibration, the aiming reticle
// and the local video backup, the media download view, and the picture processing of the view.
// Choices take effect at once in the controller, the process-wide flags and config.ini.
class gimbal_menu : public QWidget
{
    Q_OBJECT

public:
    gimbal_menu(QWidget *parent, gimbal_control *controller);

    void retranslate();
    // The view's picture processing menu (filter, enhancement, turn), offered from a row of its own;
    // the row stays hidden until a menu is given.
    void set_picture_menu(QMenu *menu);

    QComboBox *capture_mode_box = nullptr;
    QPushButton *calibrate_button = nullptr;
    QComboBox *aim_point_box = nullptr;
    QComboBox *backup_box = nullptr;
    QComboBox *download_box = nullptr;
    QComboBox *identify_box = nullptr;
    QPushButton *picture_button = nullptr;
    QLineEdit *value_display = nullptr;
    QSlider *value_slider = nullptr;

public Q_SLOTS:
    void set_display_value(int v);
    void params_for_capture_mode(int mode);
    void calibrate_slot();
    void aim_point_slot(int i);
    void backup_slot(int i);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    gimbal_control *controller;
    QLabel *capture_mode_label = nullptr;
    QLabel *calibrate_label = nullptr;
    QLabel *aim_point_label = nullptr;
    QLabel *backup_label = nullptr;
    QLabel *download_label = nullptr;
    QLabel *identify_label = nullptr;
    QLabel *picture_label = nullptr;
};
