#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

// A button of the live view's overlay. The view repaints at the video rate and every button over
// the picture is repainted with it; drawing a style-sheet button (rounded translucent border, icon
// scaled from its PNG) costs far more than copying a finished one. The button therefore keeps its
// last look as a pixmap and draws it again while nothing that shapes the look has changed.
class overlay_button : public QPushButton
{
    Q_OBJECT

public:
    explicit overlay_button(QWidget *parent = nullptr);

    // How many times the look was drawn anew (for tests and measurements).
    int looks_drawn() const { return drawn; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Everything the style looks at when it draws a push button.
    struct look_key
    {
        QStyle::State state;
        QSize size;
        qint64 icon = 0;
        QSize icon_size;
        QString text;
        int features = 0;
        qreal ratio = 1;
        bool operator==(const look_key &o) const;
    };

    look_key current_key() const;

    QPixmap look;
    look_key look_for;
    bool look_valid = false;
    int drawn = 0;
};
