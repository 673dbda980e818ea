#pragma once

#include "basic_tab.h"

class B4700_settings;
class attr_B4700;
class settings_B4700;

// Floating settings panel for the B4700 camera over the live picture. While it is visible it polls
// the memory card's state every 2.3 s.
class tab_b4700 : public basic_tab
{
    Q_OBJECT

public:
    tab_b4700(QWidget *parent, B4700_settings *camera);

    void refresh_values();
    void retranslate();

    attr_B4700 *attr_page = nullptr;
    settings_B4700 *settings_page = nullptr;
    int sd_poll_timer = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void stop_sd_poll();

    B4700_settings *camera;
    // The card query waits in a nested event loop in which this timer keeps firing; a tick that comes
    // while a query is still waiting is skipped, so a silent camera never gets queries stacked up.
    bool sd_query_waiting = false;
};
