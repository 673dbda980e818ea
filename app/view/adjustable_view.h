#pragma once

#include "basic_view.h"

#include <QByteArray>

class QDoubleValidator;
class QIntValidator;
class QLineEdit;
class QPushButton;
class gimbal_settings;

// Gimbal tuning sub-window (view id 3): six loop gains per axis, each axis committed on its own, and
// the travel limits of the x and z axes.
class adjustable_view : public basic_view
{
    Q_OBJECT

public:
    adjustable_view(QMdiArea *area, gimbal_settings *gimbal);

    void retranslate() override;

    // Gains in the order the gimbal takes them: position Kp, speed Kp, Ki, Kd, electric Kp, Ki.
    static constexpr int gain_count = 6;
    QLineEdit *gain_fields[3][gain_count] = {};
    QPushButton *gain_captions[3][gain_count] = {};
    QPushButton *commit_buttons[3] = {};
    // x upper, x lower, z upper, z lower.
    QLineEdit *limit_fields[4] = {};
    QPushButton *limit_captions[4] = {};
    QPushButton *limit_commit = nullptr;

public Q_SLOTS:
    void update_view();
    void x_commit_slot();
    void y_commit_slot();
    void z_commit_slot();
    void limit_slot();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The six gain bytes of an axis, or false (logged) when a field holds text the validator would
    // not accept as final: the validator lets "30" or "9e9" stay typed, and ×10 would wrap the byte.
    bool axis_bytes(int axis, QByteArray *bytes) const;
    void commit_axis(int axis);

    gimbal_settings *gimbal;
    QDoubleValidator *gain_validator = nullptr;
    QIntValidator *limit_validators[4] = {};
};
