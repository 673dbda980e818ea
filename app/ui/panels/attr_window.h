#pragma once

#include <QDialog>

class camera_settings;
class QComboBox;
class QLabel;

// Picture settings of the HTTP cameras: defog, day/night, exposure mode, white balance and the
// day/night schedule ("laser"). Every selection goes to the camera at once.
class attr_window : public QDialog
{
    Q_OBJECT

public:
    explicit attr_window(camera_settings *camera);

    static constexpr int row_count = 5;

    // Unlike the B4700 page, the combos are set with their signals live: a read-back that changes an
    // item also sends that item to the camera.
    void refresh_values();
    // Every row, the schedule row included, in the language installed now.
    void retranslate();

    QComboBox *demist_box = nullptr;
    QComboBox *day_night_box = nullptr;
    QComboBox *exposure_box = nullptr;
    QComboBox *white_balance_box = nullptr;
    QComboBox *video_inmode_box = nullptr;

public Q_SLOTS:
    void demist_slot(int index);
    void day_night_slot(int index);
    void exposure_slot(int index);
    void white_balance_slot(int index);
    void video_inmode_slot(int index);

public:
    // A page inside a panel is not a dialog of its own: Escape must not hide it and leave the panel empty.
    void reject() override {}

private:
    camera_settings *camera;
    QLabel *labels[row_count] = {};
};
