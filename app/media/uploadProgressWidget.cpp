/*
 * Builds a two-row grid, each row a label and a right-aligned "done/total" counter, and makes the
 * panel draggable with the left button. A press records where inside the panel it was grabbed,
 * each move places the panel so that point stays under the pointer while staying clamped to the
 * parent, and the release ends the drag.
 */
#include "uploadProgressWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

uploadProgressWidget::uploadProgressWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadProgressWidget"));
    // Its own background, so the counters stay readable over any picture.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#uploadProgressWidget { background: rgba(0, 0, 0, 140); border-radius: 4px; }"
                                 "QLabel { color: white; background: transparent; }"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 8, 2);
    grid->setVerticalSpacing(0);
    download_label = new QLabel(this);
    download_count = new QLabel(this);
    upload_label = new QLabel(this);
    upload_count = new QLabel(this);
    grid->addWidget(download_label, 0, 0);
    grid->addWidget(download_count, 0, 1, Qt::AlignRight);
    grid->addWidget(upload_label, 1, 0);
    grid->addWidget(upload_count, 1, 1, Qt::AlignRight);
    // Both counters read "0/0" until the first update.
    updateDownloadNum(0, 0);
    updateUploadNum(0, 0);
    retranslate();
    setCursor(Qt::OpenHandCursor);
}

void uploadProgressWidget::retranslate()
{
    download_label->setText(tr("downdload:"));
    upload_label->setText(tr("upload:"));
}

void uploadProgressWidget::updateDownloadNum(int down, int total)
{
    download_count->setText(QStringLiteral("%1/%2").arg(down).arg(total));
}

void uploadProgressWidget::updateUploadNum(int up, int total)
{
    upload_count->setText(QStringLiteral("%1/%2").arg(up).arg(total));
}

void uploadProgressWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging = true;
    grab_offset = event->pos();
    setCursor(Qt::ClosedHandCursor);
    // The press is the panel's, not a steering gesture on the video behind it.
    event->accept();
}

void uploadProgressWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // grab_offset is in panel coordinates, so subtracting it from the pointer's position in the
    // parent gives the new top-left corner. Grabbed at (10, 5) with the pointer at (200, 80) in
    // the parent, the panel moves to (190, 75).
    QPoint to = mapToParent(event->pos()) - grab_offset;
    if (QWidget *area = parentWidget()) {
        // Never dragged out of sight: it could not be brought back.
        to.setX(qBound(0, to.x(), qMax(0, area->width() - width())));
        to.setY(qBound(0, to.y(), qMax(0, area->height() - height())));
    }
    move(to);
    event->accept();
}

void uploadProgressWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging && event->button() == Qt::LeftButton) {
        dragging = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
