#pragma once

#include <QObject>

class gimbal_control;
class tavrin_widget;
class could_connect_widget;

// The connection manager as the main window sees it: the loop flag that, together with the video
// link, decides the window's face. The connection loop itself comes with the connection manager.
class auto_connections : public QObject
{
    Q_OBJECT

public:
    auto_connections(gimbal_control *controller, tavrin_widget *direct_page, could_connect_widget *cloud_page);

    int auto_connect_on = 1;
};
