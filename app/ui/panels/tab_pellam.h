#pragma once

#include "basic_tab.h"

class attr_window;
class camera_settings;

// Floating picture-settings panel for the HTTP cameras over the live picture.
class tab_pellam : public basic_tab
{
    Q_OBJECT

public:
    tab_pellam(QWidget *parent, camera_settings *camera);

    void retranslate();
    // Reads the page's values back from the camera (see attr_window::refresh_values).
    void refresh_values();

    attr_window *attr_page = nullptr;
};
