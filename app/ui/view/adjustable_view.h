#pragma once

#include "basic_view.h"

#include <QByteArray>

class QDoubleValidator;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class gimbal_settings;

// Gimbal tuning sub-window (view id 3): six loop gains per axis, each axis committed on its own, and
// the travel limits of the x and z axes.
//
// The editing face is laid out in proportion to the view. Where the view is too small for it to show
// every text whole (a tile of the view area), a compact face takes its place: the values of each axis
// and the limits, read-only, with a hint that enlarging the view lets them be edited.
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

    // The compact face: a title, the six gains of each axis behind its letter, the two travel ranges
    // and the hint pointing at the rescale button.
    QLabel *compact_title = nullptr;
    QLabel *compact_hint = nullptr;
    QLabel *compact_axes[3] = {};
    QLabel *compact_gains[3][gain_count] = {};
    QLabel *compact_limits[2] = {}; // x, z

    // True while the compact face is shown instead of the editing face.
    bool compact() const { return compact_face; }

public Q_SLOTS:
    void update_view();
    void x_commit_slot();
    void y_commit_slot();
    void z_commit_slot();
    void limit_slot();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The six gain bytes of an axis, or false (logged) when a field holds text the validator would
    // not accept as final: the validator lets "30" or "9e9" stay typed, and ×10 would wrap the byte.
    bool axis_bytes(int axis, QByteArray *bytes) const;
    void commit_axis(int axis);
    // Lays out the editing face if every text fits whole at this size; false (nothing moved) if not.
    bool lay_out_editing_face();
    void lay_out_compact_face();
    void show_face(bool compact);
    void refresh_compact_values();

    bool compact_face = false;

    gimbal_settings *gimbal;
    QDoubleValidator *gain_validator = nullptr;
    QIntValidator *limit_validators[4] = {};
};
