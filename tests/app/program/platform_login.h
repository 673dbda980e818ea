#pragma once

#include "upload_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

// What the operator does on the upload page before photos can go to the platform: upload on, the
// direct login (no gateway), and the first unit's storage picked as the target. Empty when both the
// login and the target took, else the page's status line.
inline QString log_in_and_pick_storage(upload_dialog *page, const QString &address, quint16 port)
{
    // On the box itself: the check boxes are as wide as the form.
    const auto click_box = [](QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); };
    if (!page->checkBox_upload->isChecked())
        click_box(page->checkBox_upload);
    page->lineEdit_ip->setText(address);
    page->lineEdit_port->setText(QString::number(port));
    page->lineEdit_name->setText(QStringLiteral("admin"));
    page->lineEdit_epid->setText(QStringLiteral("system"));
    page->lineEdit_password->setText(QStringLiteral("admin"));
    if (page->checkBox_cross->isChecked())
        click_box(page->checkBox_cross);
    QTest::mouseClick(page->pushButton_login, Qt::LeftButton);
    if (!page->session())
        return QStringLiteral("login: ") + page->label_status->text();

    const QStandardItemModel *model = page->device_model;
    QModelIndex storage;
    for (int i = 0; model->rowCount() > 0 && i < model->item(0)->rowCount(); ++i) {
        if (model->item(0)->child(i)->text().contains(QLatin1String("[SC]")))
            storage = model->item(0)->child(i)->index();
    }
    if (!storage.isValid())
        return QStringLiteral("no storage on the first unit");
    page->treeView_device->expand(storage.parent());
    page->treeView_device->scrollTo(storage);
    QTest::mouseClick(page->treeView_device->viewport(), Qt::LeftButton, {},
                      page->treeView_device->visualRect(storage).center());
    return page->target() ? QString() : QStringLiteral("target: ") + page->label_status->text();
}
