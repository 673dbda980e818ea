#pragma once

#include "connection_page.h"

class QLineEdit;

// 4G cloud connection page: the relay's command endpoint and RTSP host, and the device id of the
// airborne terminal. Showing it selects the cloud mode.
class could_connect_widget : public connection_page
{
    Q_OBJECT

public:
    explicit could_connect_widget(station_state *state, QWidget *parent = nullptr);

    void save() override;
    void retranslate() override;

    QLineEdit *device_id = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *id_label = nullptr;
};
