#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;

// The small panel in a corner of the live view with the photo counters: taken photos saved against
// photos asked for ("download:") and uploaded photos against queued ones ("upload:"), each as
// "saved/total". The operator can drag it out of the way; it stays inside the view.
// The view repaints at the video rate and the panel with it, so the panel keeps its finished look
// (background and the four texts) as a pixmap, drawn anew only when a text, size or style changed.
class uploadProgressWidget : public QWidget
{
    Q_OBJECT

public:
    explicit uploadProgressWidget(QWidget *parent = nullptr);

    void retranslate();

    // How many times the look was composed anew (for tests and measurements).
    int looks_composed() const { return composed; }
    // True while the panel and its labels paint themselves instead of the kept look.
    bool painting_live() const { return live; }

    QLabel *download_label = nullptr;
    QLabel *download_count = nullptr;
    QLabel *upload_label = nullptr;
    QLabel *upload_count = nullptr;

public Q_SLOTS:
    void updateDownloadNum(int down, int total);
    void updateUploadNum(int up, int total);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void look_changed();
    void compose();

    QPixmap look;
    bool live = true;
    bool compose_queued = false;
    int composed = 0;
    QPoint grab_offset;
    bool dragging = false;
};
