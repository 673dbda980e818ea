/*
 * Builds a dialog of five combos for the camera's shoot mode, shutter speed, aperture, ISO and
 * exposure compensation. Each operator choice goes to the B4700_settings object by list position;
 * aperture goes through a code mapping instead. The shoot mode decides, through
 * controls_for_shoot_mode, which of the other four combos are enabled, and a disabled combo sends
 * nothing. refresh_values reads the camera back and shows its values with signals blocked, so
 * displaying a value never sends it back.
 */
#include "attr_B4700.h"

#include "camera_panel_rules.h"

#include <varnak/B4700_settings.h>

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {

// Shows `index` without sending it back to the camera; an index outside the list leaves the combo.
void show_quietly(QComboBox *box, int index)
{
    if (index < 0 || index >= box->count())
        return;
    // Signals stay blocked only until the function returns.
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index);
}

} // namespace

attr_B4700::attr_B4700(B4700_settings *camera_)
    : QDialog(nullptr)
    , camera(camera_)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    // One label row for each of the five combos, in the same row order.
    for (int row = 0; row < 5; ++row) {
        labels[row] = new QLabel(this);
        grid->addWidget(labels[row], row, 0);
    }
    shoot_mode_box = new QComboBox(this);
    shutter_speed_box = new QComboBox(this);
    aperture_box = new QComboBox(this);
    iso_box = new QComboBox(this);
    exposure_box = new QComboBox(this);
    shoot_mode_box->setObjectName(QStringLiteral("shoot_mode_box"));
    shutter_speed_box->setObjectName(QStringLiteral("shutter_speed_box"));
    aperture_box->setObjectName(QStringLiteral("aperture_box"));
    iso_box->setObjectName(QStringLiteral("iso_box"));
    exposure_box->setObjectName(QStringLiteral("exposure_box"));

    // The shoot mode items start empty; retranslate names them, and the position of each item is
    // the mode number sent to the camera.
    for (int i = 0; i < shoot_mode_count; ++i)
        shoot_mode_box->addItem(QString());
    // Number-like values read the same in every language.
    shutter_speed_box->addItems({"30s", "20s", "10s", "1s", "1/2", "1/5", "1/10", "1/15", "1/25", "1/40", "1/80",
                                 "1/125", "1/200", "1/320", "1/500", "1/800", "1/1250", "1/1600", "1/2500", "1/4000"});
    // The position in each list is the index sent or shown, so moving an entry changes which value
    // a choice sends.
    aperture_box->addItems({"F2.8", "F3.2", "F3.5", "F4.0", "F4.5", "F5.0", "F5.6", "F6.3", "F7.1", "F8.0", "F9.0",
                            "F10.0", "F11.0", "F13.0", "F14.0", "F16.0", "F18.0", "F20.0", "F22.0", "F25.0", "F29.0",
                            "F32.0", "F36.0"});
    iso_box->addItems({"ISOAUTO", "ISO100", "ISO160", "ISO250", "ISO400", "ISO640", "ISO800", "ISO1250", "ISO2000",
                       "ISO3200", "ISO5000", "ISO8000", "ISO12800", "ISO16000"});
    exposure_box->addItems({"-3.0Ev", "-2.3Ev", "-1.7Ev", "-1.0Ev", "-0.3Ev", "0Ev", "0.3Ev", "1.0Ev", "1.7Ev",
                            "2.3Ev", "3.0Ev"});

    grid->addWidget(shoot_mode_box, 0, 1);
    grid->addWidget(shutter_speed_box, 1, 1);
    grid->addWidget(aperture_box, 2, 1);
    grid->addWidget(iso_box, 3, 1);
    grid->addWidget(exposure_box, 4, 1);
    retranslate();

    // The slots are connected only after the combos are filled: the first addItem makes index 0
    // current and emits currentIndexChanged, which would otherwise send 0 to the camera.
    connect(shoot_mode_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_B4700::shoot_mode_slot);
    connect(shutter_speed_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &attr_B4700::shutter_speed_slot);
    connect(aperture_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_B4700::aperture_slot);
    connect(iso_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_B4700::iso_slot);
    connect(exposure_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_B4700::exposure_slot);
}

void attr_B4700::retranslate()
{
    labels[0]->setText(tr("shoot mode:"));
    labels[1]->setText(tr("shutter speed:"));
    labels[2]->setText(tr("aperture:"));
    labels[3]->setText(tr("iso:"));
    labels[4]->setText(tr("exposure compensation:"));
    // The array order must follow the mode numbers, because item i is labelled with modes[i].
    const QString modes[shoot_mode_count] = {tr("intelligent auto"),  tr("superior auto"),    tr("program auto"),
                                             tr("aperture priority"), tr("shutter priority"), tr("manual")};
    for (int i = 0; i < shoot_mode_count; ++i)
        shoot_mode_box->setItemText(i, modes[i]);
}

void attr_B4700::apply_shoot_mode(int mode)
{
    qDebug("mode %d", mode);
    shoot_mode_controls controls;
    // For a mode the rules do not know, the enable states stay as they were.
    if (!controls_for_shoot_mode(mode, &controls))
        return;
    shutter_speed_box->setEnabled(controls.shutter);
    aperture_box->setEnabled(controls.aperture);
    iso_box->setEnabled(controls.iso);
    exposure_box->setEnabled(controls.exposure_compensation);
}

void attr_B4700::shoot_mode_slot(int index)
{
    // The camera gets the new mode first, then the combos follow it.
    camera->set_shoot_mode(index);
    apply_shoot_mode(index);
}

// A combo that the shoot mode has disabled can still change programmatically; that must not reach
// the camera, which decides those values itself in that mode.
void attr_B4700::shutter_speed_slot(int index)
{
    if (shutter_speed_box->isEnabled())
        camera->set_shutter_speed(index);
}

void attr_B4700::aperture_slot(int index)
{
    if (aperture_box->isEnabled())
        camera->set_aperture_mode(aperture_code_for_index(index));
}

void attr_B4700::iso_slot(int index)
{
    if (iso_box->isEnabled())
        camera->set_iso_mode(index);
}

void attr_B4700::exposure_slot(int index)
{
    if (exposure_box->isEnabled())
        camera->set_exposure_compensation(index);
}

void attr_B4700::refresh_values()
{
    const int mode = camera->get_shoot_mode();
    qDebug("shoot mode %d", mode);
    shoot_mode_controls controls;
    // An unknown mode returns before anything is shown, so all five combos keep their last values.
    if (!controls_for_shoot_mode(mode, &controls))
        return;
    // The mode is shown quietly, so it is not sent back to the camera; apply_shoot_mode then sets
    // which combos are enabled.
    show_quietly(shoot_mode_box, mode);
    apply_shoot_mode(mode);
    // Only what the mode leaves to the operator: the camera decides the rest and would report stale values.
    if (controls.shutter)
        show_quietly(shutter_speed_box, index_in_range(camera->get_shutter_speed(), shutter_speed_count));
    if (controls.aperture)
        show_quietly(aperture_box, aperture_index_for_code(camera->get_aperture_mode()));
    if (controls.iso)
        show_quietly(iso_box, index_in_range(camera->get_iso_mode(), iso_count));
    if (controls.exposure_compensation)
        show_quietly(exposure_box, index_in_range(camera->get_exposure_compensation(), exposure_compensation_count));
}
