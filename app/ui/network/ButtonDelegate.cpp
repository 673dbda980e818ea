/*
 * Paints a styled push button in every cell and turns a press and release inside it into the
 * clicked signal. editorEvent keeps the pressed cell in a persistent index, and paint reads it to
 * draw that cell sunken. Every release clears it, whether or not it counted as a click.
 */
#include "ButtonDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

ButtonDelegate::ButtonDelegate(const QString &text, QObject *parent)
    : QStyledItemDelegate(parent)
    , text(text)
{
}

void ButtonDelegate::set_text(const QString &new_text)
{
    text = new_text;
}

QRect ButtonDelegate::button_rect(const QRect &cell)
{
    // A 100x30 cell at (0,0) gives a button at (4,4) sized 92x22, so clicks on the 4-pixel border
    // miss it.
    return cell.adjusted(4, 4, -4, -4);
}

QWidget *ButtonDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionButton button;
    button.rect = button_rect(option.rect);
    button.text = text;
    button.state = QStyle::State_Enabled;
    // Only the cell under a press that has not been released draws sunken; all others draw raised.
    if (pressed.isValid() && pressed == index)
        button.state |= QStyle::State_Sunken;
    else
        button.state |= QStyle::State_Raised;
    const QWidget *widget = option.widget;
    // Falls back to the application style when the option carries no widget.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    // Moves, double clicks and key events go to the view unhandled.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const bool inside = button_rect(option.rect).contains(mouse->pos());
    if (event->type() == QEvent::MouseButtonPress) {
        // A press outside the button forgets any earlier press, and returning false passes that
        // press on to the view.
        pressed = inside ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return inside;
    }
    // A release over another cell than the pressed one, or outside its button, is no click.
    const bool click = inside && pressed.isValid() && pressed == index;
    pressed = QPersistentModelIndex();
    if (click)
        Q_EMIT clicked(index);
    return click;
}
