#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;

// The small panel in a corner of the live view with the photo counters: taken photos saved against
// photos asked for ("downdload:") and uploaded photos against queued ones ("upload:"), each as
// "saved/total". The operator can drag it out of the way; it stays inside the view.
class uploadProgressWidget : public QWidget
{
    Q_OBJECT

public:
    explicit uploadProgressWidget(QWidget *parent = nullptr);

    void retranslate();

    QLabel *download_label = nullptr;
    QLabel *download_count = nullptr;
    QLabel *upload_label = nullptr;
    QLabel *upload_count = nullptr;

public Q_SLOTS:
    void updateDownloadNum(int down, int total);
    void updateUploadNum(int up, int total);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint grab_offset;
    bool dragging = false;
};
