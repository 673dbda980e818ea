#pragma once

#include <QProxyStyle>

// Style of the main window's side tab bar: fixed 120 x 80 tabs with bold centred captions, the selected
// tab marked by a filled rectangle in the window background colour, and nothing else drawn by it.
class custom_tab : public QProxyStyle
{
    Q_OBJECT

public:
    custom_tab() = default;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
};
