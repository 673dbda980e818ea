#pragma once

#include "connection_page.h"

// Direct data-link connection page: the gimbal's command endpoint and the camera's RTSP address on
// the local link. Showing it selects the direct mode.
class tavrin_widget : public connection_page
{
    Q_OBJECT

public:
    explicit tavrin_widget(station_state *state, QWidget *parent = nullptr);

    void save() override;
    void retranslate() override;

protected:
    void showEvent(QShowEvent *event) override;
};
