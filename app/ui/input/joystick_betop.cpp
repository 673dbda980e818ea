#include "joystick_betop.h"

#include "action_dispatcher.h"
#include "app_settings.h"
#include "basic_view.h"
#include "gimbal_control.h"
#include "input_rules.h"
#include "menu_layout.h"
#include "view.h"

#include <varnak/device_codes.h>

#include <QDebug>

joystick_betop::joystick_betop(gimbal_control *controller, menu_layout *layout, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , layout(layout)
    , actions(new action_dispatcher(controller, this))
{
    const QString path = joystick_ini_path();
    for (const auto &entry : default_joystick_mapping()) {
        if (read_setting(path, entry.first).toString().isEmpty())
            write_setting(path, entry.first, entry.second);
    }
    connect(actions, &action_dispatcher::switch_view_requested, this, &joystick_betop::switch_view);
    // Both are emitted in the SDL thread; the receiver lives in the GUI thread, so they are queued.
    connect(this, &joystick_betop::input_sig, this, &joystick_betop::recv_input, Qt::QueuedConnection);
    connect(this, &joystick_betop::released_sig, this, &joystick_betop::recv_release, Qt::QueuedConnection);
    connect(this, &joystick_betop::joystick_lost_sig, this, &joystick_betop::recv_joystick_lost,
            Qt::QueuedConnection);
}

QStringList joystick_betop::joystick_names()
{
    QStringList names;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(SDL_JoystickNameForIndex(i));
    return names;
}

void joystick_betop::open_preferred()
{
    const QString wanted = read_setting(joystick_ini_path(), QStringLiteral("joyname")).toString();
    const int count = SDL_NumJoysticks();
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(SDL_JoystickNameForIndex(i));
        if (name.contains(wanted) || name == wanted)
            chosen = i;
    }
    if (chosen < 0)
        chosen = 0;
    joystick = SDL_JoystickOpen(chosen);
    if (!joystick)
        qDebug("joystick open failed: %s", SDL_GetError());
    open_instance.store(joystick ? SDL_JoystickInstanceID(joystick) : -1);
    SDL_JoystickEventState(SDL_ENABLE);
}

void joystick_betop::close_open()
{
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    open_instance.store(-1);
    last_hat_key.clear();
    last_axis_key.clear();
}

bool joystick_betop::check_presence()
{
    // A controller unplugged while others stay connected leaves a detached handle behind: it is lost
    // just the same, and the preferred one among the rest is opened.
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
        close_open();
        Q_EMIT joystick_lost_sig();
        if (SDL_NumJoysticks() > 0)
            open_preferred();
        return false;
    }
    const int count = SDL_NumJoysticks();
    if (count > 0 && !joystick)
        open_preferred();
    else if (count <= 0 && joystick) {
        close_open();
        Q_EMIT joystick_lost_sig();
        return false;
    }
    return joystick != nullptr;
}

void joystick_betop::change_joystick(int index)
{
    if (index < 0)
        return;
    if (SDL_NumJoysticks() > 0) {
        if (joystick) {
            close_open();
            // Whatever the old controller held must not keep running on the new one.
            Q_EMIT joystick_lost_sig();
            joystick = SDL_JoystickOpen(index);
        } else {
            joystick = SDL_JoystickOpen(0);
        }
        if (!joystick)
            qDebug("joystick open failed: %s", SDL_GetError());
        open_instance.store(joystick ? SDL_JoystickInstanceID(joystick) : -1);
        SDL_JoystickEventState(SDL_ENABLE);
    } else if (joystick) {
        close_open();
        Q_EMIT joystick_lost_sig();
    }
}

void joystick_betop::close_joystick()
{
    if (joystick)
        close_open();
}

void joystick_betop::dispatch(const SDL_Event &event)
{
    // Events of a controller other than the open one (a second one plugged in) are not ours.
    const SDL_JoystickID open_id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    switch (event.type) {
    case SDL_JOYAXISMOTION: {
        if (event.jaxis.which != open_id)
            return;
        qDebug() << "event.type" << event.type;
        qDebug() << "axis:" << event.jaxis.axis << event.jaxis.value;
        const input_event input = axis_input(event.jaxis.axis, event.jaxis.value, last_axis_key);
        // SDL reports the resting position of every axis when a controller opens: with no axis key
        // yet there is nothing to release and no input to show.
        if (input.key.isEmpty())
            return;
        last_axis_key = input.key;
        Q_EMIT input_sig(input.key, event.jaxis.value, input.pressed);
        if (!input.pressed) {
            // The centred axis lets its own direction go too, or a zoom held on it would outlive a
            // steering input on another axis.
            for (const QString &own : {QStringLiteral("Axis%1p").arg(event.jaxis.axis + 1),
                                       QStringLiteral("Axis%1n").arg(event.jaxis.axis + 1)}) {
                if (own != input.key)
                    Q_EMIT released_sig(own);
            }
        }
        break;
    }
    case SDL_JOYHATMOTION: {
        if (event.jhat.which != open_id)
            return;
        qDebug() << "event.type" << event.type;
        const input_event input = hat_input(event.jhat.value, last_hat_key);
        // Leaving one direction for another or for a diagonal never centres the hat: without this
        // the direction left behind would never be released.
        if (input.pressed && !last_hat_key.isEmpty() && last_hat_key != input.key)
            Q_EMIT released_sig(last_hat_key);
        last_hat_key = input.key;
        Q_EMIT input_sig(input.key, 0, input.pressed);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        if (event.jbutton.which != open_id)
            return;
        qDebug() << "event.type" << event.type;
        Q_EMIT input_sig(button_input_name(event.jbutton.button), 0, event.type == SDL_JOYBUTTONDOWN);
        break;
    }
    default:
        break;
    }
}

int joystick_betop::current_large_view() const
{
    if (!layout || !layout->get_view())
        return -1;
    QList<view_extent> views;
    for (basic_view *v : layout->get_view()->sub_views)
        views << view_extent{v && v->is_open, v ? v->width() : 0};
    return large_view_id(views, layout->area_width());
}

void joystick_betop::recv_input(QString name, int value, bool pressed)
{
    Q_EMIT send_input_name(name);
    if (!pressed) {
        release_held(name, value);
        return;
    }
    const QString mapped = read_setting(joystick_ini_path(), name).toString().trimmed();
    qDebug() << name << mapped;
    const operator_action action = action_for_mapping_name(mapped);
    // The stream the layout shows large has focus; with no camera view large, the controller rests.
    const int destination = destination_for_large_view(current_large_view());
    if (destination < 0 || !controller || action == operator_action::none)
        return;
    if (action_handles_release(action))
        held.insert(name, {action, destination});
    if (action == operator_action::zoom_in || action == operator_action::zoom_out)
        zoom_active = true;
    qDebug("action %s,%d", qPrintable(mapped), pressed);
    actions->dispatch(action, true, static_cast<signed char>(destination),
                      is_steer_action(action) ? steer_speed_for(action, value) : value);
}

void joystick_betop::recv_release(QString name)
{
    release_held(name, 0);
}

void joystick_betop::release_held(const QString &name, int value)
{
    // A release goes where its press went, whatever is large now.
    const auto it = held.find(name);
    if (it == held.end())
        return;
    const held_input press = it.value();
    held.erase(it);
    qDebug("action %d,%d", int(press.action), false);
    if (is_steer_action(press.action)) {
        // Letting go of any stick direction stops steering: a centred axis reports the last axis key
        // given, which need not be its own, so the other sticks' directions go with it.
        actions->stop_steering();
        qDebug("stop move");
        return;
    }
    if (press.action == operator_action::zoom_in || press.action == operator_action::zoom_out)
        zoom_active = false;
    actions->dispatch(press.action, false, static_cast<signed char>(press.destination), value);
}

void joystick_betop::switch_view()
{
    if (!layout || !layout->get_view())
        return;
    const int area_width = layout->area_width();
    for (basic_view *v : layout->get_view()->sub_views) {
        if (v && v->is_open && v->width() * 2 < area_width)
            Q_EMIT v->rescale_view(v->view_id);
    }
}

void joystick_betop::recv_joystick_lost()
{
    if (!controller) {
        held.clear();
        return;
    }
    actions->stop_steering();
    if (zoom_active) {
        // Both channels are stopped, whichever one the held zoom went to.
        for (operator_action zoom : {operator_action::zoom_in, operator_action::zoom_out}) {
            actions->dispatch(zoom, false, dest_main_channel);
            actions->dispatch(zoom, false, dest_second_channel);
        }
        zoom_active = false;
    }
    // Focus keeps driving as long as it is held, like zoom: a lost controller lets it go too.
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (it.value().action == operator_action::focus_add || it.value().action == operator_action::focus_sub)
            actions->dispatch(it.value().action, false, static_cast<signed char>(it.value().destination));
    }
    held.clear();
}

void joystick_betop::slot_change_joy(int index)
{
    // The joystick belongs to the SDL thread, which may be reading it right now: hand it the switch.
    const Uint32 type = switch_event_type.load();
    if (index < 0 || type == 0)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.user.code = index;
    if (SDL_PushEvent(&event) < 0)
        qDebug("joystick switch not delivered: %s", SDL_GetError());
}
