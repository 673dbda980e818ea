#include "overlay_button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>

bool overlay_button::look_key::operator==(const look_key &o) const
{
    return state == o.state && size == o.size && icon == o.icon && icon_size == o.icon_size && text == o.text
        && features == o.features && ratio == o.ratio;
}

overlay_button::overlay_button(QWidget *parent)
    : QPushButton(parent)
{
}

overlay_button::look_key overlay_button::current_key() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    look_key key;
    key.state = option.state;
    key.size = option.rect.size();
    key.icon = option.icon.cacheKey();
    key.icon_size = option.iconSize;
    key.text = option.text;
    key.features = int(option.features);
    key.ratio = devicePixelRatioF();
    return key;
}

void overlay_button::paintEvent(QPaintEvent *)
{
    const look_key key = current_key();
    if (!look_valid || !(key == look_for)) {
        QStyleOptionButton option;
        initStyleOption(&option);
        look = QPixmap(option.rect.size() * key.ratio);
        look.setDevicePixelRatio(key.ratio);
        look.fill(Qt::transparent);
        QPainter into(&look);
        // The same call QPushButton's own paint makes, aimed at the pixmap; the style sheet is
        // looked up through the widget, not the paint device.
        style()->drawControl(QStyle::CE_PushButton, &option, &into, this);
        look_for = key;
        look_valid = true;
        ++drawn;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, look);
}

void overlay_button::changeEvent(QEvent *event)
{
    // A new style sheet, palette or font changes the look without changing the key.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        look_valid = false;
        break;
    default:
        break;
    }
    QPushButton::changeEvent(event);
}
