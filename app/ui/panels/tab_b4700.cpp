/*
 * Assembles the B4700 panel from the attribute and card pages, both driving the same camera, and
 * passes retranslate and refresh_values on to them. Showing the panel starts a coarse 2.3 s timer
 * that queries the card state and hands it to the card page; hiding stops it.
 */
#include "tab_b4700.h"

#include "attr_B4700.h"
#include "camera_panel_style.h"
#include "settings_B4700.h"

#include <varnak/B4700_settings.h>

#include <QPointer>
#include <QTimerEvent>

tab_b4700::tab_b4700(QWidget *parent, B4700_settings *camera_)
    : basic_tab(parent)
    , camera(camera_)
{
    attr_page = new attr_B4700(camera);
    settings_page = new settings_B4700(camera);
    addTab(attr_page, QString());
    addTab(settings_page, QString());
    make_pages_clear(this);
    retranslate();
    hide();
}

void tab_b4700::retranslate()
{
    setTabText(0, tr("camera attributes"));
    setTabText(1, tr("camera settings"));
    attr_page->retranslate();
    settings_page->retranslate();
}

void tab_b4700::refresh_values()
{
    attr_page->refresh_values();
    settings_page->refresh_values();
}

void tab_b4700::showEvent(QShowEvent *event)
{
    basic_tab::showEvent(event);
    // A show that follows a show without a hide in between must not leave the first timer running.
    stop_sd_poll();
    // startTimer returns 0 when no timer could be made; timerEvent then never treats a tick as the
    // poll.
    sd_poll_timer = startTimer(2300, Qt::CoarseTimer);
}

void tab_b4700::hideEvent(QHideEvent *event)
{
    stop_sd_poll();
    basic_tab::hideEvent(event);
}

void tab_b4700::stop_sd_poll()
{
    if (sd_poll_timer != 0) {
        killTimer(sd_poll_timer);
        sd_poll_timer = 0;
    }
}

void tab_b4700::timerEvent(QTimerEvent *event)
{
    // Other timers, and any tick after stop_sd_poll cleared the id, go to the base class.
    if (event->timerId() != sd_poll_timer || sd_poll_timer == 0) {
        basic_tab::timerEvent(event);
        return;
    }
    if (sd_query_waiting)
        return;
    sd_query_waiting = true;
    // The panel may be destroyed while the query waits; when it is, no member may be touched
    // afterwards.
    const QPointer<tab_b4700> alive(this);
    const int status = camera->get_sd_status();
    if (!alive)
        return;
    sd_query_waiting = false;
    settings_page->show_sd_status(status);
}
