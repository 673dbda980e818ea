#pragma once

#include <QWidget>

// "Upload Config" page; the server login, the device tree and the batch upload come with photo upload.
class upload_dialog : public QWidget
{
    Q_OBJECT

public:
    explicit upload_dialog(QWidget *parent = nullptr);
};
