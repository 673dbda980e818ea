#include "uploadProgressWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {

// A counter label that paints only while its panel paints live; otherwise the panel's kept look
// already shows its text.
class panel_label : public QLabel
{
public:
    explicit panel_label(uploadProgressWidget *panel_)
        : QLabel(panel_)
        , panel(panel_)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (panel->painting_live())
            QLabel::paintEvent(event);
    }

private:
    uploadProgressWidget *panel;
};

} // namespace

uploadProgressWidget::uploadProgressWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadProgressWidget"));
    // Its own background (drawn by paintEvent), so the counters stay readable over any picture.
    setStyleSheet(QStringLiteral("#uploadProgressWidget { background: rgba(0, 0, 0, 140); border-radius: 4px; }"
                                 "QLabel { color: white; background: transparent; }"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 8, 2);
    grid->setVerticalSpacing(0);
    download_label = new panel_label(this);
    download_count = new panel_label(this);
    upload_label = new panel_label(this);
    upload_count = new panel_label(this);
    for (QLabel *label : {download_label, download_count, upload_label, upload_count})
        label->installEventFilter(this);
    grid->addWidget(download_label, 0, 0);
    grid->addWidget(download_count, 0, 1, Qt::AlignRight);
    grid->addWidget(upload_label, 1, 0);
    grid->addWidget(upload_count, 1, 1, Qt::AlignRight);
    updateDownloadNum(0, 0);
    updateUploadNum(0, 0);
    retranslate();
    setCursor(Qt::OpenHandCursor);
}

void uploadProgressWidget::retranslate()
{
    look_changed();
    download_label->setText(tr("download:"));
    upload_label->setText(tr("upload:"));
}

void uploadProgressWidget::updateDownloadNum(int down, int total)
{
    look_changed();
    download_count->setText(QStringLiteral("%1/%2").arg(down).arg(total));
}

void uploadProgressWidget::updateUploadNum(int up, int total)
{
    look_changed();
    upload_count->setText(QStringLiteral("%1/%2").arg(up).arg(total));
}

void uploadProgressWidget::look_changed()
{
    live = true;
    update();
}

void uploadProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!live) {
        painter.drawPixmap(0, 0, look);
        return;
    }
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // The labels paint after this in the same pass. The look is kept once the pass is over: a
    // widget cannot render itself from inside its own paint.
    if (!compose_queued && isVisible()) {
        compose_queued = true;
        QTimer::singleShot(0, this, &uploadProgressWidget::compose);
    }
}

void uploadProgressWidget::compose()
{
    // compose_queued stays set while rendering: the render runs paintEvent once more.
    if (!live || !isVisible() || size().isEmpty()) {
        compose_queued = false;
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QPixmap fresh(size() * ratio);
    fresh.setDevicePixelRatio(ratio);
    fresh.fill(Qt::transparent);
    render(&fresh, QPoint(), QRegion(), QWidget::DrawChildren);
    look = fresh;
    live = false;
    compose_queued = false;
    ++composed;
}

void uploadProgressWidget::resizeEvent(QResizeEvent *event)
{
    look_changed();
    QWidget::resizeEvent(event);
}

void uploadProgressWidget::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LanguageChange:
        look_changed();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

bool uploadProgressWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The layout moves and sizes the labels later than the texts change.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        look_changed();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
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
