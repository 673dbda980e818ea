#pragma once

#include <QObject>
#include <QPoint>

class QKeyEvent;
class gimbal_control;

// Keyboard of one live view: steering keys, zoom and focus while held, and one-shot camera and gimbal
// keys. The view forwards its key presses and releases here; auto-repeated events are ignored, so a
// held key is one press and one release.
class key_input : public QObject
{
    Q_OBJECT

public:
    key_input(gimbal_control *controller, int view_id, QObject *parent = nullptr);

    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);

    gimbal_control *controller = nullptr;
    int held_directions = 0;
    int view_id = 0;
    QPoint steer_point;
};
