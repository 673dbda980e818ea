/*
 * Keeps an in-memory catalog of photos and clips, guarded by one mutex, and serves date-range
 * searches and byte-range reads over it. Photos carry real JPEG bodies rendered by sample_jpeg.
 * Clips store only a size, and clip_bytes computes their content on demand so that a given path
 * and offset always yield the same bytes. The public methods take the mutex, while item does an
 * unlocked lookup that its callers run under that lock.
 */
#include "media_store.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>

media_store::media_store() = default;

void media_store::add_default_items()
{
    const QDate day1(2020, 1, 1);
    const QDate day2(2020, 1, 2);
    for (int i = 0; i < 3; ++i) {
        const QDateTime taken(day1, QTime(10, i * 5, 0));
        // The minute is zero-padded to two digits, so i = 1 gives the name "10.05.00" with a
        // capture time of 10:05.
        add_photo(QStringLiteral("/mnt/sd/2020-01-01/001/jpg/10.%1.00[M][0@0][0].jpg").arg(i * 5, 2, 10, QLatin1Char('0')),
                  taken, sample_jpeg(320, 240, i));
    }
    add_photo(QStringLiteral("/mnt/sd/2020-01-02/001/jpg/08.30.00[M][0@0][0].jpg"), QDateTime(day2, QTime(8, 30)),
              sample_jpeg(320, 240, 7));
    add_clip(QStringLiteral("/mnt/sd/2020-01-01/001/dav/11.00.00-11.05.00[R][0@0][0].mp4"),
             QDateTime(day1, QTime(11, 0)), QDateTime(day1, QTime(11, 5)), 3 * 1024 * 1024);
    add_clip(QStringLiteral("/mnt/sd/2020-01-02/001/dav/09.00.00-09.10.00[R][0@0][0].mp4"),
             QDateTime(day2, QTime(9, 0)), QDateTime(day2, QTime(9, 10)), 6 * 1024 * 1024);
}

void media_store::add_photo(const QString &path, const QDateTime &taken, const QByteArray &jpeg)
{
    QMutexLocker lock(&mutex);
    media_item photo;
    photo.path = path;
    photo.type = QStringLiteral("jpg");
    photo.start = taken;
    // A photo is a single instant, so start equals end and range searches treat it as a
    // zero-length span.
    photo.end = taken;
    photo.size = jpeg.size();
    photo.body = jpeg;
    items.append(photo);
}

void media_store::add_clip(const QString &path, const QDateTime &start, const QDateTime &end, qint64 size)
{
    QMutexLocker lock(&mutex);
    media_item clip;
    clip.path = path;
    clip.type = QStringLiteral("mp4");
    clip.start = start;
    clip.end = end;
    // No body is stored, so read falls through to clip_bytes for this item.
    clip.size = size;
    items.append(clip);
}

void media_store::clear()
{
    QMutexLocker lock(&mutex);
    items.clear();
}

QList<media_item> media_store::find(const QString &type, const QDateTime &from, const QDateTime &to) const
{
    QList<media_item> found;
    {
        QMutexLocker lock(&mutex);
        for (const media_item &candidate : items) {
            if (!type.isEmpty() && candidate.type.compare(type, Qt::CaseInsensitive) != 0)
                continue;
            // An item is kept when its [start, end] span overlaps [from, to]. A bound that is
            // invalid leaves that side open, and an empty type matches every type.
            if (from.isValid() && candidate.end < from)
                continue;
            if (to.isValid() && candidate.start > to)
                continue;
            found.append(candidate);
        }
    }
    // Sorting runs after the lock is released. A stable sort keeps items with equal start times in
    // insertion order.
    std::stable_sort(found.begin(), found.end(),
                     [](const media_item &a, const media_item &b) { return a.start < b.start; });
    return found;
}

// The caller must hold the mutex, and the returned pointer is valid only while that lock is held
// and items is unchanged.
const media_item *media_store::item(const QString &path) const
{
    for (const media_item &candidate : items)
        if (candidate.path == path)
            return &candidate;
    return nullptr;
}

bool media_store::contains(const QString &path) const
{
    QMutexLocker lock(&mutex);
    return item(path) != nullptr;
}

qint64 media_store::size_of(const QString &path) const
{
    QMutexLocker lock(&mutex);
    const media_item *found = item(path);
    // A return of -1 marks an unknown path, which keeps it distinct from a zero-size item.
    return found ? found->size : -1;
}

QByteArray media_store::read(const QString &path, qint64 offset, qint64 length) const
{
    QMutexLocker lock(&mutex);
    const media_item *found = item(path);
    if (!found || offset < 0 || offset >= found->size || length <= 0)
        return QByteArray();
    // The length is clamped to the end of the item, so size 100, offset 90 and length 50 return 10
    // bytes.
    const qint64 count = std::min(length, found->size - offset);
    if (!found->body.isEmpty())
        return found->body.mid(int(offset), int(count));
    return clip_bytes(found->path, offset, count);
}

QByteArray media_store::clip_bytes(const QString &path, qint64 offset, qint64 length)
{
    // A byte stream keyed by the path, computable at any offset (xorshift of the position).
    const quint64 key = qHash(path) | 1u;
    QByteArray bytes(int(length), Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i) {
        quint64 x = quint64(offset + i) * 0x9E3779B97F4A7C15ull ^ key;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        bytes[int(i)] = char(x & 0xff);
    }
    return bytes;
}

QByteArray media_store::sample_jpeg(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The seed rotates the hue by 47 degrees per step, and the ellipse uses the opposite hue. Seed
    // 7 gives a background hue of 329 and an ellipse hue of 149.
    image.fill(QColor::fromHsv((seed * 47) % 360, 120, 200));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((seed * 47 + 180) % 360, 200, 160));
    // The seed also shifts the ellipse sideways. At width 320 with seed 7, the left edge is 80 + 7
    // = 87.
    painter.drawEllipse(QRect(width / 4 + seed % 20, height / 4, width / 2, height / 2));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return jpeg;
}
