#pragma once

#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

// Collects the debug log while alive, so tests can check which diagnostics an operation wrote
// (including that it wrote none).
class log_capture
{
public:
    log_capture()
    {
        lines().clear();
        previous = qInstallMessageHandler(&log_capture::handler);
    }
    ~log_capture() { qInstallMessageHandler(previous); }

    QStringList taken() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    int count(const QString& line) const { return taken().count(line); }

private:
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        lines().append(message);
    }

    QtMessageHandler previous = nullptr;
};

// A deterministic clutter of rectangles and ellipses in many colours: plenty of corners and blobs
// for feature detectors and correlation trackers. Pure red is avoided so a red outline stands out.
inline QImage textured_picture(int width, int height, quint32 seed, int shapes = 250)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(90, 110, 100));
    QRandomGenerator random(seed);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < shapes; ++i) {
        const int r = random.bounded(200), g = random.bounded(256), b = random.bounded(256);
        painter.setBrush(QColor(r, g, b));
        const int w = 4 + random.bounded(width / 8), h = 4 + random.bounded(height / 8);
        const QRect area(random.bounded(width) - w / 2, random.bounded(height) - h / 2, w, h);
        if (random.bounded(2))
            painter.drawRect(area);
        else
            painter.drawEllipse(area);
    }
    painter.end();
    return picture;
}
