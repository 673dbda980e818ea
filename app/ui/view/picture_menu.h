#pragma once

#include <QMenu>

class QActionGroup;
class decode_thread;

// The operator's choice of picture processing for one live view: a filter, an enhancement and the
// 180-degree turn, each applied by the view's decode thread from the next picture on. A plain menu,
// so a view can pop it up wherever it has room (an overlay button, a panel, a context menu) and the
// operator reaches it with the mouse alone.
class picture_menu : public QMenu
{
    Q_OBJECT

public:
    picture_menu(decode_thread *thread, QWidget *parent = nullptr);

    void retranslate();

    QActionGroup *filters = nullptr;
    QActionGroup *enhancements = nullptr;
    QAction *invert_action = nullptr;

private:
    // Marks the current selections, also those made some other way since the menu was last shown.
    void show_current();

    decode_thread *thread;
    QMenu *filter_menu = nullptr;
    QMenu *enhance_menu = nullptr;
};
