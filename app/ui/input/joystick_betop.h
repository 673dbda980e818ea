#pragma once

#include "operator_action.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include <SDL.h>

class action_dispatcher;
class gimbal_control;
class menu_layout;

// The game controller: names every input, looks its action up in "joystick.ini" and has the
// dispatcher carry it out on the stream the layout shows large. The object lives in the GUI thread. The SDL event thread only calls the methods
// marked "SDL thread", which own the opened joystick and the last hat and axis keys and hand each input
// over as a queued signal; everything that reaches the devices, the tracker or the widgets runs here in
// the GUI thread.
class joystick_betop : public QObject
{
    Q_OBJECT

public:
    joystick_betop(gimbal_control *controller, menu_layout *layout, QObject *parent = nullptr);

    // Names of the connected controllers, empty when there is none.
    static QStringList joystick_names();

    // SDL thread: opens or closes the controller before each event. False when no controller is open
    // afterwards or it was just lost; the event is then not dispatched.
    bool check_presence();
    // SDL thread: turns one event into an input and hands it over.
    void dispatch(const SDL_Event &event);
    // SDL thread: the controller switch asked for by the mapping dialog.
    void change_joystick(int index);
    // SDL thread: at the end of the thread.
    void close_joystick();
    // SDL thread: set once SDL is up; the user-event type that carries a controller switch.
    std::atomic<Uint32> switch_event_type{0};

    // Instance id of the open controller, -1 when none; readable from any thread.
    std::atomic<int> open_instance{-1};

    SDL_Joystick *joystick = nullptr;
    gimbal_control *controller = nullptr;
    menu_layout *layout = nullptr;
    QString last_hat_key;
    QString last_axis_key;
    bool zoom_active = false;
    // Owned.
    action_dispatcher *actions = nullptr;

Q_SIGNALS:
    void send_input_name(QString name);
    // From the SDL thread to this object's GUI-thread slots.
    void input_sig(QString name, int value, bool pressed);
    // A held input let go without an event of its own (a hat moved from one direction to another, an
    // axis centred while the last axis key was another one's).
    void released_sig(QString name);
    void joystick_lost_sig();

public Q_SLOTS:
    void slot_change_joy(int index);
    // GUI thread: mapping look-up and action of one input.
    void recv_input(QString name, int value, bool pressed);
    void recv_joystick_lost();
    void recv_release(QString name);

private:
    void open_preferred();
    void close_open();
    void release_held(const QString &name, int value);
    // Makes the narrow camera view the large one.
    void switch_view();
    int current_large_view() const;

    // Inputs whose press started something that their release must stop, with what the press chose:
    // the release goes there even if the mapping or the large view changed meanwhile.
    struct held_input
    {
        operator_action action;
        int destination;
    };
    QHash<QString, held_input> held;
};
