#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class gimbal_control;
class joystick_betop;
class menu_layout;
union SDL_Event;

// The game-controller thread: waits for SDL events and hands controller inputs to its joystick_betop.
// It starts itself at construction; destroying it ends the thread (a quit event is pushed and the
// thread waited for) and closes the controller.
class sdl_event : public QThread
{
    Q_OBJECT

public:
    sdl_event(gimbal_control *controller, menu_layout *layout, QObject *parent = nullptr);
    ~sdl_event() override;

    // Waits until SDL is set up in the thread; false when that took longer than `ms` or SDL failed.
    bool wait_ready(int ms);
    // Ends the thread; also done by the destructor.
    void stop();

    joystick_betop *joystick = nullptr;

protected:
    void run() override;

private:
    // The next SDL event, or false after `timeout_ms` (or when the thread is asked to stop).
    bool next_event(SDL_Event &event, int timeout_ms);

    QMutex mutex;
    QWaitCondition changed;
    bool init_done = false;
    bool init_ok = false;
    std::atomic<bool> stop_requested{false};
};
