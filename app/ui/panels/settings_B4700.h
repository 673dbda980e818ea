#pragma once

#include <QDialog>

class B4700_settings;
class QComboBox;
class QLabel;
class QPushButton;

// Card and picture page of the B4700 panel: image size and quality, the memory card's state (shown by
// the SD button's colour, polled by the panel) and formatting the card.
class settings_B4700 : public QDialog
{
    Q_OBJECT

public:
    explicit settings_B4700(B4700_settings *camera);

    void refresh_values();
    void retranslate();
    // 1: card present, 0: no usable card; anything else (no answer) leaves the button as it is.
    void show_sd_status(int status);

    QComboBox *image_size_box = nullptr;
    QComboBox *image_quality_box = nullptr;
    QPushButton *sd_button = nullptr;
    QPushButton *format_button = nullptr;
    QLabel *format_label = nullptr;

public Q_SLOTS:
    void image_size_slot(int index);
    void image_quality_slot(int index);
    void format_slot();

public:
    // A page inside a panel is not a dialog of its own: Escape must not hide it and leave the panel empty.
    void reject() override {}

private:
    B4700_settings *camera;
    QLabel *labels[4] = {};
    bool formatting = false;
};
