/*
 * Builds the picture-settings page for the HTTP cameras as a grid of five label-and-combo rows
 * whose texts all come from one table, and passes every combo selection straight to the camera.
 * Each row's slot turns the item's position into the camera's value through the panel rules, and
 * refresh_values maps the camera's answers back to positions the same way. The constructor fills
 * each combo with blank items, lets retranslate write their texts, and only then connects the
 * signals.
 */
#include "attr_window.h"

#include "camera_panel_rules.h"

#include <varnak/camera_settings.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVector>

namespace {

// A reply the rules do not recognise comes back as -1 and leaves the combo on its current item;
// the count check also turns away an index past the last item.
void select_if_known(QComboBox *box, int index)
{
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

// Every row's texts, in grid order. Building the combos and translating them both read this table, so
// no row can keep the language it was built in when the operator switches. The items' positions are
// what the slots send, so only their texts may change here.
struct row_texts
{
    const char *label;
    QVector<const char *> items;
};

const row_texts &row(int index)
{
    // QT_TRANSLATE_NOOP only marks the strings for the translation tools; they are translated at
    // display time in retranslate under the same "attr_window" context, so the two contexts must
    // match. The rows follow the order of the boxes arrays in the constructor and in retranslate.
    static const row_texts rows[attr_window::row_count] = {
        {QT_TRANSLATE_NOOP("attr_window", "demist:"),
         {QT_TRANSLATE_NOOP("attr_window", "close"), QT_TRANSLATE_NOOP("attr_window", "open")}},
        {QT_TRANSLATE_NOOP("attr_window", "dayNight mode:"),
         {QT_TRANSLATE_NOOP("attr_window", "color"), QT_TRANSLATE_NOOP("attr_window", "black and white")}},
        {QT_TRANSLATE_NOOP("attr_window", "exposure mode:"),
         {QT_TRANSLATE_NOOP("attr_window", "auto"), QT_TRANSLATE_NOOP("attr_window", "manual"),
          QT_TRANSLATE_NOOP("attr_window", "aperture-priority"), QT_TRANSLATE_NOOP("attr_window", "Gain priority"),
          QT_TRANSLATE_NOOP("attr_window", "shutter priority")}},
        {QT_TRANSLATE_NOOP("attr_window", "white balance mode:"),
         {QT_TRANSLATE_NOOP("attr_window", "auto"), QT_TRANSLATE_NOOP("attr_window", "indoor"),
          QT_TRANSLATE_NOOP("attr_window", "outdoor"), QT_TRANSLATE_NOOP("attr_window", "tail after"),
          QT_TRANSLATE_NOOP("attr_window", "manual"), QT_TRANSLATE_NOOP("attr_window", "sodium lamp"),
          QT_TRANSLATE_NOOP("attr_window", "natural light"), QT_TRANSLATE_NOOP("attr_window", "street lamp")}},
        {QT_TRANSLATE_NOOP("attr_window", "laser"),
         {QT_TRANSLATE_NOOP("attr_window", "manual color"), QT_TRANSLATE_NOOP("attr_window", "manual black"),
          QT_TRANSLATE_NOOP("attr_window", "auto")}},
    };
    return rows[index];
}

} // namespace

attr_window::attr_window(camera_settings *camera_)
    : QDialog(nullptr)
    , camera(camera_)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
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
    // Same order as the table's rows: box r gets row r's label and items.
    QComboBox *const boxes[row_count] = {demist_box, day_night_box, exposure_box, white_balance_box,
                                         video_inmode_box};
    for (int r = 0; r < row_count; ++r) {
        labels[r] = new QLabel(this);
        grid->addWidget(labels[r], r, 0);
        // Blank items only fix each combo's item count; their texts come from retranslate below.
        for (int i = 0; i < row(r).items.size(); ++i)
            boxes[r]->addItem(QString());
        grid->addWidget(boxes[r], r, 1);
    }
    // Adding the first item already made each combo emit currentIndexChanged for item 0;
    // connecting afterwards keeps construction from sending anything to the camera.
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
    QComboBox *const boxes[row_count] = {demist_box, day_night_box, exposure_box, white_balance_box,
                                         video_inmode_box};
    for (int r = 0; r < row_count; ++r) {
        labels[r]->setText(QCoreApplication::translate("attr_window", row(r).label));
        for (int i = 0; i < row(r).items.size(); ++i)
            boxes[r]->setItemText(i, QCoreApplication::translate("attr_window", row(r).items[i]));
    }
}

void attr_window::demist_slot(int index)
{
    // Item 1 ("open") switches demist on; item 0 and any other index switch it off.
    camera->set_demist(index == 1);
}

void attr_window::day_night_slot(int index)
{
    // Item 0 sends "Color"; every other index, -1 included, sends "BlackWhite".
    camera->set_dayNight(day_night_for_index(index));
}

void attr_window::exposure_slot(int index)
{
    // The item's position becomes the camera's mode number, e.g. item 2 sends 5; an unknown
    // position sends 0.
    camera->set_exposure(exposure_mode_for_index(index));
}

void attr_window::white_balance_slot(int index)
{
    // E.g. item 3 sends "ATW"; a position past the list sends an empty string.
    camera->set_white_balance(white_balance_for_index(index));
}

void attr_window::video_inmode_slot(int index)
{
    // The schedule row is numbered from 1 on the camera side: item 0 sends 1, item 2 sends 3.
    camera->setVideoInMode(index + 1);
}

void attr_window::refresh_values()
{
    // Only four rows are read back; the schedule row keeps whatever was last selected.
    select_if_known(demist_box, demist_index_for_reply(camera->get_demist()));
    select_if_known(day_night_box, day_night_index_for_reply(camera->get_dayNight()));
    select_if_known(exposure_box, exposure_index_for_reply(camera->get_exposure()));
    select_if_known(white_balance_box, white_balance_index_for_reply(camera->get_white_balance()));
}
