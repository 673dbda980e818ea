/*
 * Lets the user change a camera's demist, day/night, exposure, white balance and video input mode
 * through five combo boxes, and sends every index change straight to the camera_settings object.
 * refresh_values reads the camera back and moves the first four boxes to the matching entries,
 * using the index mapping helpers of camera_panel_rules. The video input box is only written to
 * the camera and is never read back.
 */
#include "attr_window.h"

#include "camera_panel_rules.h"

#include <varnak/camera_settings.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {

void select_if_known(QComboBox *box, int index)
{
    // Any index outside 0..count-1, such as -1, leaves the box on its current choice instead of
    // clearing it.
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

} // namespace

attr_window::attr_window(camera_settings *camera_)
    : QDialog(nullptr)
    , camera(camera_)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    for (int row = 0; row < 5; ++row) {
        labels[row] = new QLabel(this);
        grid->addWidget(labels[row], row, 0);
    }
    demist_box = new QComboBox(this);
    day_night_box = new QComboBox(this);
    exposure_box = new QComboBox(this);
    white_balance_box = new QComboBox(this);
    video_inmode_box = new QComboBox(this);
    demist_box->setObjectName(QStringLiteral("demist_box"));
    day_night_box->setObjectName(QStringLiteral("day_night_box"));
    exposure_box->setObjectName(QStringLiteral("exposure_box"));
    white_balance_box->setObjectName(QStringLiteral("white_balance_box"));
    video_inmode_box->setObjectName(QStringLiteral("video_inmode_box"));
    // Placeholder items give retranslate rows to fill: two for each on/off box, five exposure
    // modes and eight white-balance modes, matching the text arrays there.
    for (int i = 0; i < 2; ++i) {
        demist_box->addItem(QString());
        day_night_box->addItem(QString());
    }
    for (int i = 0; i < 5; ++i)
        exposure_box->addItem(QString());
    for (int i = 0; i < 8; ++i)
        white_balance_box->addItem(QString());
    // The schedule row keeps the texts it was built with.
    labels[4]->setText(tr("laser"));
    video_inmode_box->addItems({tr("manual color"), tr("manual black"), tr("auto")});

    grid->addWidget(demist_box, 0, 1);
    grid->addWidget(day_night_box, 1, 1);
    grid->addWidget(exposure_box, 2, 1);
    grid->addWidget(white_balance_box, 3, 1);
    grid->addWidget(video_inmode_box, 4, 1);
    // The connections are made only after the boxes are filled and labelled, so the current-index
    // change caused by adding the first item never reaches the camera.
    retranslate();

    connect(demist_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_window::demist_slot);
    connect(day_night_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_window::day_night_slot);
    connect(exposure_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &attr_window::exposure_slot);
    connect(white_balance_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &attr_window::white_balance_slot);
    connect(video_inmode_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &attr_window::video_inmode_slot);
}

void attr_window::retranslate()
{
    labels[0]->setText(tr("demist:"));
    labels[1]->setText(tr("dayNight mode:"));
    labels[2]->setText(tr("exposure mode:"));
    labels[3]->setText(tr("white balance mode:"));
    demist_box->setItemText(0, tr("close"));
    demist_box->setItemText(1, tr("open"));
    day_night_box->setItemText(0, tr("color"));
    day_night_box->setItemText(1, tr("black and white"));
    const QString exposures[] = {tr("auto"), tr("manual"), tr("aperture-priority"), tr("Gain priority"),
                                 tr("shutter priority")};
    for (int i = 0; i < 5; ++i)
        exposure_box->setItemText(i, exposures[i]);
    const QString balances[] = {tr("auto"),   tr("indoor"),        tr("outdoor"),       tr("tail after"),
                                tr("manual"), tr("sodium lamp"),   tr("natural light"), tr("street lamp")};
    for (int i = 0; i < 8; ++i)
        white_balance_box->setItemText(i, balances[i]);
}

void attr_window::demist_slot(int index)
{
    // Index 1 is "open", so only that entry enables demist; index 0 turns it off.
    camera->set_demist(index == 1);
}

void attr_window::day_night_slot(int index)
{
    camera->set_dayNight(day_night_for_index(index));
}

void attr_window::exposure_slot(int index)
{
    camera->set_exposure(exposure_mode_for_index(index));
}

void attr_window::white_balance_slot(int index)
{
    camera->set_white_balance(white_balance_for_index(index));
}

void attr_window::video_inmode_slot(int index)
{
    // The box order maps to 1-based modes: "manual color" gives 1, "manual black" gives 2 and
    // "auto" gives 3.
    camera->setVideoInMode(index + 1);
}

void attr_window::refresh_values()
{
    // Moving a box here emits currentIndexChanged whenever the index differs, so the box's slot
    // writes the same value back to the camera.
    select_if_known(demist_box, demist_index_for_reply(camera->get_demist()));
    select_if_known(day_night_box, day_night_index_for_reply(camera->get_dayNight()));
    select_if_known(exposure_box, exposure_index_for_reply(camera->get_exposure()));
    select_if_known(white_balance_box, white_balance_index_for_reply(camera->get_white_balance()));
}
