#include "sdl_event.h"

#include "joystick_betop.h"

#include <QDebug>

#include <SDL.h>

#include <chrono>
#include <thread>

sdl_event::sdl_event(gimbal_control *controller, menu_layout *layout, QObject *parent)
    : QThread(parent)
{
    joystick = new joystick_betop(controller, layout, this);
    start(QThread::InheritPriority);
}

sdl_event::~sdl_event()
{
    stop();
}

bool sdl_event::wait_ready(int ms)
{
    QMutexLocker lock(&mutex);
    if (!init_done)
        changed.wait(&mutex, static_cast<unsigned long>(ms));
    return init_done && init_ok;
}

void sdl_event::stop()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&mutex);
        stop_requested.store(true);
        // A quit event can only be queued once SDL's event queue exists.
        while (!init_done)
            changed.wait(&mutex);
        changed.wakeAll();
    }
    if (init_ok) {
        SDL_Event quit;
        SDL_zero(quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    wait();
}

bool sdl_event::next_event(SDL_Event &event, int timeout_ms)
{
    // Without a video subsystem SDL polls its joysticks: SDL_WaitEventTimeout pumps and then sleeps
    // 1 ms, which put a whole millisecond between a press and its frame. While a controller is open
    // the thread pumps every half millisecond instead (3-4 % of a core, measured); with none open it
    // keeps SDL's pace.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        SDL_PumpEvents();
        const int found = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (found != 0)
            return found > 0;
        if (stop_requested.load() || std::chrono::steady_clock::now() >= deadline)
            return false;
        const bool open = joystick->open_instance.load() >= 0;
        std::this_thread::sleep_for(open ? std::chrono::microseconds(500) : std::chrono::microseconds(1000));
    }
}

void sdl_event::run()
{
    // Only the joystick subsystem: the program keeps its own SIGINT/SIGTERM handling and needs no video
    // driver. The hints must be set before SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const bool ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!ok)
        qDebug("Unable to init SDL: %s", SDL_GetError());
    else
        {
        const Uint32 type = SDL_RegisterEvents(1);
        joystick->switch_event_type.store(type == static_cast<Uint32>(-1) ? 0 : type);
    }
    {
        QMutexLocker lock(&mutex);
        init_done = true;
        init_ok = ok;
        changed.wakeAll();
        if (!ok) {
            // Nothing to read without SDL; the thread idles until the program ends.
            while (!stop_requested.load())
                changed.wait(&mutex);
            return;
        }
    }

    const Uint32 switch_type = joystick->switch_event_type.load();
    SDL_Event event;
    while (!stop_requested.load()) {
        // The quit event only hurries the end: SDL has one event queue per process, and where two of
        // these threads run (tests), either may take it. The time-out bounds the wait for the flag.
        if (!next_event(event, 100) || event.type == SDL_QUIT)
            continue;
        const bool present = joystick->check_presence();
        if (switch_type != 0 && event.type == switch_type) {
            joystick->change_joystick(event.user.code);
            continue;
        }
        if (present)
            joystick->dispatch(event);
    }
    joystick->close_joystick();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // The last user of SDL also releases what SDL keeps for the process (hints among them).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}
