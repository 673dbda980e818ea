/*
 * Builds the controller-mapping dialog in code and, once bind is called, ties it to a
 * joystick_betop. Each input the handler reports shows its name and the action stored for it in
 * joystick.ini. "write" stores the chosen action under that name, and picking another controller
 * both saves its name as "joyname" and asks the handler to switch. The dialog only edits the
 * settings file; the handler reads each mapping again when an input arrives, so a written action
 * applies from the next press.
 */
#include "JoystickConfig.h"

#include "app_settings.h"
#include "input_rules.h"
#include "joystick_betop.h"
#include "resource_locator.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

JoystickConfig::JoystickConfig(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("JoystickConfig"));
    resize(569, 427);
    setWindowTitle(tr("Controller button settings"));

    auto *grid = new QGridLayout(this);
    label_3 = new QLabel(tr("controlname"), this);
    label_3->setObjectName(QStringLiteral("label_3"));
    cmb_joyname = new QComboBox(this);
    cmb_joyname->setObjectName(QStringLiteral("cmb_joyname"));
    cmb_joyname->setFixedSize(360, 30);
    label_name = new QLabel(tr("name"), this);
    label_name->setObjectName(QStringLiteral("label_name"));
    edit_name = new QLineEdit(this);
    edit_name->setObjectName(QStringLiteral("edit_name"));
    edit_name->setFixedSize(240, 30);
    // The field only shows the last input the handler reported, so the key that write stores under
    // always names a real input.
    edit_name->setEnabled(false);
    label_func = new QLabel(tr("function"), this);
    label_func->setObjectName(QStringLiteral("label_func"));
    cmb_func = new QComboBox(this);
    cmb_func->setObjectName(QStringLiteral("cmb_func"));
    cmb_func->setFixedSize(240, 30);
    // The action list comes from joystick_action_names, so any text written as an action is one of
    // its entries.
    cmb_func->addItems(joystick_action_names());
    btn_write = new QPushButton(tr("write"), this);
    btn_write->setObjectName(QStringLiteral("btn_write"));
    btn_write->setFixedSize(80, 30);
    btn_cancle = new QPushButton(tr("cancel"), this);
    btn_cancle->setObjectName(QStringLiteral("btn_cancle"));
    btn_cancle->setFixedSize(80, 30);

    grid->addWidget(label_3, 0, 0);
    grid->addWidget(cmb_joyname, 0, 1, 1, 2);
    grid->addWidget(label_name, 1, 0);
    grid->addWidget(edit_name, 1, 1, 1, 2);
    grid->addWidget(label_func, 2, 0);
    grid->addWidget(cmb_func, 2, 1, 1, 2);
    grid->addWidget(btn_write, 3, 1);
    grid->addWidget(btn_cancle, 3, 2);

    // pressed fires when the button goes down, so the write happens without waiting for the
    // release.
    connect(btn_write, &QPushButton::pressed, this, &JoystickConfig::slot_write_btn_clicked);
    connect(btn_cancle, &QPushButton::pressed, this, &JoystickConfig::close);
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
}

void JoystickConfig::bind(joystick_betop *joystick_handler)
{
    handler = joystick_handler;
    {
        // Filling the list is not the operator choosing a controller: nothing is written or switched.
        const QSignalBlocker block(cmb_joyname);
        cmb_joyname->addItems(joystick_betop::joystick_names());
        const QString saved = read_setting(joystick_ini_path(), QStringLiteral("joyname")).toString();
        // Here only an exact, case-sensitive name selects the saved controller; the handler, when
        // it opens one, also accepts a name that contains the saved one.
        const int found = cmb_joyname->findText(saved, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            cmb_joyname->setCurrentIndex(found);
        else
            cmb_joyname->setCurrentText(QString());
    }
    // These are connected only after the list is filled. The handler's slot is connected first, so
    // on each change it runs first and queues the switch to the SDL thread before this dialog
    // saves the name.
    connect(handler, &joystick_betop::send_input_name, this, &JoystickConfig::slot_rec_inputname);
    connect(cmb_joyname, QOverload<int>::of(&QComboBox::currentIndexChanged), handler,
            &joystick_betop::slot_change_joy);
    connect(cmb_joyname, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &JoystickConfig::slot_change_joy);
}

void JoystickConfig::slot_rec_inputname(QString inputname)
{
    edit_name->setText(inputname);
    // An empty name looks nothing up. An input with no stored action shows "NULL", which
    // setCurrentText selects only if the action list holds such an entry.
    const QString action = inputname.isEmpty()
        ? QString()
        : read_setting(joystick_ini_path(), inputname).toString().trimmed();
    cmb_func->setCurrentText(action.isEmpty() ? QStringLiteral("NULL") : action);
}

void JoystickConfig::slot_write_btn_clicked()
{
    const QString key = edit_name->text();
    // Before any input (or after a hat diagonal) there is no key: an empty settings key would be
    // stored nowhere the handler ever reads.
    if (key.isEmpty()) {
        qDebug("joystick write without an input");
        return;
    }
    write_setting(joystick_ini_path(), key, cmb_func->currentText());
}

void JoystickConfig::slot_change_joy(int)
{
    // The handler opens the controller by this saved name whenever it has none open, so the choice
    // also holds after a reconnect or restart.
    write_setting(joystick_ini_path(), QStringLiteral("joyname"), cmb_joyname->currentText());
}
