/*
 * Base sub-window: frameless, deleted on close, added to its MDI area when it has one, with return
 * and rescale buttons that re-emit their presses as signals carrying view_id. A decode thread's
 * pictures reach recv_img, which keeps the latest in frame and schedules a repaint. The view tells
 * that thread its size when attached, on each resize and whenever a picture's size differs. open
 * and close only show or hide and set is_open, so the view stays alive.
 */
#include "basic_view.h"

#include "decode_thread.h"
#include "resource_locator.h"

#include <QDebug>
#include <QIcon>
#include <QMdiArea>
#include <QPushButton>

basic_view::basic_view(QMdiArea *area_)
    : QMdiSubWindow(nullptr, Qt::WindowFlags())
    , area(area_)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::FramelessWindowHint);

    rescale_button = new QPushButton(this);
    rescale_button->setObjectName(QStringLiteral("rescale_button"));
    rescale_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/rescale.png")));
    rescale_button->show();
    return_button = new QPushButton(this);
    return_button->setObjectName(QStringLiteral("return_button"));
    return_button->setIcon(QIcon(QStringLiteral(":/tervane/icons/return.png")));
    return_button->show();
    connect(rescale_button, &QPushButton::pressed, this, &basic_view::rescale_clicked);
    connect(return_button, &QPushButton::pressed, this, &basic_view::return_clicked);

    // With a null area the view joins no MDI area, and the destructor skips removal.
    if (area)
        area->addSubWindow(this);
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
}

basic_view::~basic_view()
{
    if (area)
        area->removeSubWindow(this);
    qDebug("destruct view %d", view_id);
}

void basic_view::open()
{
    show();
    is_open = true;
    qDebug("open view %d", view_id);
}

void basic_view::close()
{
    hide();
    is_open = false;
}

void basic_view::retranslate() {}

void basic_view::rescale_clicked()
{
    qDebug("rescale_clicked");
    Q_EMIT rescale_view(view_id);
}

void basic_view::return_clicked()
{
    qDebug("return btn click");
    Q_EMIT return_view(view_id);
}

void basic_view::show_pictures_of(decode_thread *stream)
{
    stream_shown = stream;
    // A null stream still clears stream_shown, so later resizes tell no thread.
    if (!stream)
        return;
    // UniqueConnection keeps a repeated call for the same stream from delivering each picture
    // twice.
    connect(stream, &decode_thread::send_img, this, &basic_view::recv_img, Qt::UniqueConnection);
    stream->set_target_size(size());
}

void basic_view::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    // stream_shown is a QPointer, so a destroyed thread reads as null here.
    if (stream_shown)
        stream_shown->set_target_size(size());
}

void basic_view::recv_img(QImage img)
{
    frame = img;
    // A hidden view gets its resize event only when shown: the size is told again with each picture.
    if (stream_shown && img.size() != size())
        stream_shown->set_target_size(size());
    update();
}

void basic_view::place_corner_buttons()
{
    const int w = width();
    // For a width of 800 both 25-pixel buttons sit at x 775, return at the top and rescale 35
    // pixels down.
    return_button->setGeometry(w - 25, 0, 25, 25);
    return_button->setIconSize(QSize(25, 25));
    rescale_button->setGeometry(w - 25, 35, 25, 25);
    rescale_button->setIconSize(QSize(25, 25));
    return_button->raise();
    rescale_button->raise();
}
