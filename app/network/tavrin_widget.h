#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// Direct data-link connection page, so far its explanatory line and its "connect" button; the address
// editor, "save" and the link picture come with the connection pages.
class tavrin_widget : public QWidget
{
    Q_OBJECT

public:
    explicit tavrin_widget(QWidget *parent = nullptr);

    void retranslate();

    QPushButton *connect_button = nullptr;
    QLabel *status_label = nullptr;

public Q_SLOTS:
    void on_table_visible_changed(bool isvisibled);

private:
    QLabel *explanation = nullptr;
};
