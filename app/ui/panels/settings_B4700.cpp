/*
 * Builds the card and picture page of the B4700 panel: two combos whose positions go to the camera
 * as 1-based codes, a button whose colour reports the card state the panel pushes in, and a format
 * button behind a confirmation. Labels and items are created blank and given texts by retranslate,
 * and the signals are connected only after that. refresh_values reads the codes back with signals
 * blocked, so a read-back never echoes a value to the camera.
 */
#include "settings_B4700.h"

#include <varnak/B4700_settings.h>

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

settings_B4700::settings_B4700(B4700_settings *camera_)
    : QDialog(nullptr)
    , camera(camera_)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    for (int row = 0; row < 4; ++row) {
        labels[row] = new QLabel(this);
        grid->addWidget(labels[row], row, 0);
    }
    // The fourth label reads "sd format:"; format_slot greys it while the camera formats.
    format_label = labels[3];
    image_size_box = new QComboBox(this);
    image_size_box->setObjectName(QStringLiteral("image_size_box"));
    // Three blank items for L, M and S; retranslate gives them their texts.
    image_size_box->addItems({QString(), QString(), QString()});
    image_quality_box = new QComboBox(this);
    image_quality_box->setObjectName(QStringLiteral("image_quality_box"));
    image_quality_box->addItems({QString(), QString()});
    sd_button = new QPushButton(this);
    sd_button->setObjectName(QStringLiteral("sd_button"));
    sd_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/SD.png")));
    format_button = new QPushButton(this);
    format_button->setObjectName(QStringLiteral("format_button"));
    format_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/format.png")));
    grid->addWidget(image_size_box, 0, 1);
    grid->addWidget(image_quality_box, 1, 1);
    grid->addWidget(sd_button, 2, 1);
    grid->addWidget(format_button, 3, 1);
    retranslate();

    // Connected after the items exist, so the automatic selection of the first item during
    // construction sends nothing.
    connect(image_size_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_B4700::image_size_slot);
    connect(image_quality_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_B4700::image_quality_slot);
    connect(format_button, &QPushButton::pressed, this, &settings_B4700::format_slot);
}

void settings_B4700::retranslate()
{
    labels[0]->setText(tr("image size:"));
    labels[1]->setText(tr("image quality:"));
    labels[2]->setText(tr("sd status:"));
    labels[3]->setText(tr("sd format:"));
    image_size_box->setItemText(0, tr("L"));
    image_size_box->setItemText(1, tr("M"));
    image_size_box->setItemText(2, tr("S"));
    image_quality_box->setItemText(0, tr("STD"));
    image_quality_box->setItemText(1, tr("FINE"));
}

void settings_B4700::image_size_slot(int index)
{
    // Camera codes start at 1: L is 1, M 2, S 3.
    camera->set_image_size(index + 1);
}

void settings_B4700::image_quality_slot(int index)
{
    // STD is sent as 1, FINE as 2.
    camera->set_image_quality(index + 1);
}

void settings_B4700::format_slot()
{
    // The question and the format (up to 8 s for the camera) wait while clicks are still delivered:
    // a second press in that time would ask, or format the card, again.
    if (formatting)
        return;
    formatting = true;
    // Nothing on the card survives: the operator says so first, and "No" is the default.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("sd format"), tr("Format the camera's card? Every photo and recording on it is lost."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // The label stays greyed for as long as format_media takes to return.
        format_label->setEnabled(false);
        const bool done = camera->format_media();
        format_label->setEnabled(true);
        qInfo("card format %s", done ? "confirmed by the camera" : "not confirmed by the camera");
        QMessageBox::information(this, tr("sd format"),
                                 done ? tr("The camera formatted its card.") : tr("The camera did not confirm the format."));
    }
    formatting = false;
}

void settings_B4700::show_sd_status(int status)
{
    if (status != 0 && status != 1)
        return;
    sd_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/SD.png")));
    // Dark grey for a card present, red for none.
    sd_button->setStyleSheet(status == 1 ? QStringLiteral("background-color: rgb(63, 63, 63);")
                                         : QStringLiteral("background-color: rgb(255, 0, 0);"));
}

void settings_B4700::refresh_values()
{
    const int size = camera->get_image_size();
    // Only the three known codes select an item; e.g. 2 selects M at index 1, while 0 or 4 leaves
    // the combo as it is.
    if (size >= 1 && size <= 3) {
        // Blocked so that the read-back does not fire image_size_slot and send the same size back.
        const QSignalBlocker blocker(image_size_box);
        image_size_box->setCurrentIndex(size - 1);
    }
    const int quality = camera->get_image_quality();
    if (quality == 1 || quality == 2) {
        const QSignalBlocker blocker(image_quality_box);
        image_quality_box->setCurrentIndex(quality - 1);
    }
}
