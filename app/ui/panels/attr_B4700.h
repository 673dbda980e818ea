#pragma once

#include <QDialog>

class B4700_settings;
class QComboBox;
class QLabel;

// Exposure page of the B4700 panel: shoot mode and the four values the mode may leave to the
// operator. Every selection goes to the camera at once; nothing is kept here.
class attr_B4700 : public QDialog
{
    Q_OBJECT

public:
    explicit attr_B4700(B4700_settings *camera);

    // Reads the shoot mode and the values that mode leaves to the operator, without sending anything back.
    void refresh_values();
    void retranslate();
    void apply_shoot_mode(int mode);

    QComboBox *shoot_mode_box = nullptr;
    QComboBox *shutter_speed_box = nullptr;
    QComboBox *aperture_box = nullptr;
    QComboBox *iso_box = nullptr;
    QComboBox *exposure_box = nullptr;

public Q_SLOTS:
    void shoot_mode_slot(int index);
    void shutter_speed_slot(int index);
    void aperture_slot(int index);
    void iso_slot(int index);
    void exposure_slot(int index);

public:
    // A page inside a panel is not a dialog of its own: Escape must not hide it and leave the panel empty.
    void reject() override {}

private:
    B4700_settings *camera;
    QLabel *labels[5] = {};
};
