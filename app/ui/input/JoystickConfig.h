#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class joystick_betop;

// Modal dialog that chooses the game controller and assigns actions to its inputs: the operator uses
// an input, sees its name and action, picks another action and writes it into "joystick.ini", which
// the controller handler reads at every input.
class JoystickConfig : public QDialog
{
    Q_OBJECT

public:
    explicit JoystickConfig(QWidget *parent = nullptr);

    // Fills the controller list, selects the saved controller and follows the handler's inputs.
    void bind(joystick_betop *handler);

    QLabel *label_3 = nullptr;
    QComboBox *cmb_joyname = nullptr;
    QLabel *label_name = nullptr;
    QLineEdit *edit_name = nullptr;
    QLabel *label_func = nullptr;
    QComboBox *cmb_func = nullptr;
    QPushButton *btn_write = nullptr;
    QPushButton *btn_cancle = nullptr;
    joystick_betop *handler = nullptr;

public Q_SLOTS:
    void slot_rec_inputname(QString inputname);
    void slot_write_btn_clicked();
    void slot_change_joy(int index);
};
