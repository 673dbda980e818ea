#pragma once

#include <QObject>

class QKeyEvent;
class action_dispatcher;
class gimbal_control;

// Keyboard of one live view: each key is an operator action (input_rules' key table) on the view's own
// stream, carried out by the view's dispatcher. The view forwards its key presses and releases here;
// auto-repeated events are ignored, so a held key is one press and one release.
class key_input : public QObject
{
    Q_OBJECT

public:
    key_input(gimbal_control *controller, int view_id, QObject *parent = nullptr);

    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);

    // Owned; the view's overlay buttons go through it as well.
    action_dispatcher *actions = nullptr;
    int view_id = 0;

private:
    void key(QKeyEvent *event, bool pressed);
};
