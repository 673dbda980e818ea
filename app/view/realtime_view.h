#pragma once

#include "basic_view.h"

class QComboBox;
class QPushButton;
class gimbal_control;
class view;

// Live camera view, so far only what the view area and its layout rely on: the picture-in-picture
// ("superposition") toggle of the second view, the download selector of the gimbal menu, and the
// latest frame drawn over the whole sub-window. The overlay buttons, mouse steering and the panels
// come with the real-time view itself.
class realtime_view : public basic_view
{
    Q_OBJECT

public:
    realtime_view(view *owner, gimbal_control *controller);

    // "off"/"on" selector of the gimbal menu that opens the media download view.
    QComboBox *download_selector() const { return download_box; }
    bool overlay_on = false;
    QPushButton *superposition_button = nullptr;

public Q_SLOTS:
    void update_view();
    void overlay_slot();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    view *owner;
    QComboBox *download_box = nullptr;
};
