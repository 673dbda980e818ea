#include "tab_pellam.h"

#include "attr_window.h"
#include "camera_panel_style.h"

tab_pellam::tab_pellam(QWidget *parent, camera_settings *camera)
    : basic_tab(parent)
{
    // Takes effect only where the panel is a window of its own; over the live view the translucent
    // paint of the base class does the work.
    setWindowOpacity(0.5);
    attr_page = new attr_window(camera);
    addTab(attr_page, QString());
    make_pages_clear(this);
    retranslate();
    hide();
}

void tab_pellam::retranslate()
{
    setTabText(0, tr("camera attributes"));
    attr_page->retranslate();
}

void tab_pellam::refresh_values()
{
    attr_page->refresh_values();
}
