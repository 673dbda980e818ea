#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

class decode_thread;
class QMdiArea;
class QPushButton;

// Base of every sub-window of the view area (the two live views, the download view and the tuning
// view). It carries the two buttons every sub-window has, the latest picture, and whether the
// sub-window takes part in layouts.
class basic_view : public QMdiSubWindow
{
    Q_OBJECT

public:
    explicit basic_view(QMdiArea *area);
    ~basic_view() override;

    // Shown and taking part in layouts. close() is deliberately not QWidget::close(): the sub-window
    // is deleted on close, and a closed view must stay alive to be opened again.
    void open();
    void close();

    virtual void retranslate();

    bool is_open = false;
    QMdiArea *area = nullptr;
    QPushButton *rescale_button = nullptr;
    QPushButton *return_button = nullptr;
    QImage frame;
    int view_id = -1;

    // Shows the pictures of `stream` from now on, at this view's size (told again on every resize).
    void show_pictures_of(decode_thread *stream);

Q_SIGNALS:
    void rescale_view(int id);
    void return_view(int id);

public Q_SLOTS:
    void rescale_clicked();
    void return_clicked();
    void recv_img(QImage img);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Puts the two buttons in the top-right corner; subclasses that place them differently override.
    void place_corner_buttons();

private:
    QPointer<decode_thread> stream_shown;
};
