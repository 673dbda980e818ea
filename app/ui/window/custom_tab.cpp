/*
 * Sizes and paints the tabs of a tab bar through a proxy style. Every tab gets a fixed 120 x 80
 * size. Its label is drawn by hand as bold 15-point centred text, with a dark filled rectangle
 * behind the selected tab.
 */
#include "custom_tab.h"

#include <QPainter>
#include <QStyleOptionTab>

QSize custom_tab::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        s.transpose();
        // The base size is transposed and then both sides are overwritten, so a tab is 120 x 80
        // whatever its text. Other content types keep the base size.
        s.rwidth() = 120;
        s.rheight() = 80;
    }
    return s;
}

void custom_tab::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element == CE_TabBarTabLabel) {
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            const QRect all = tab->rect;
            if (tab->state & State_Selected) {
                painter->save();
                const QColor fill(0x12, 0x19, 0x22);
                painter->setPen(fill);
                painter->setBrush(fill);
                // The fill is inset by 2 pixels on each side, so a 120 x 80 tab gets a 116 x 76
                // rectangle.
                painter->drawRect(all.adjusted(2, 2, -2, -2));
                painter->restore();
            }
            QTextOption text_option;
            text_option.setAlignment(Qt::AlignCenter);
            painter->save();
            QFont font = painter->font();
            font.setBold(true);
            font.setPointSize(15);
            painter->setFont(font);
            painter->drawText(all, tab->text, text_option);
            painter->restore();
        }
        return;
    }
    if (element == CE_TabBarTab) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
}
