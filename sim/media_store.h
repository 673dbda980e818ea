#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// What the simulated camera has on its memory card: photos and video clips with their times. Photo
// bodies are small real JPEGs; clip bodies are generated on demand from their offset, so a large
// clip costs no memory and every read of the same range gives the same bytes.
struct media_item
{
    QString path;   // camera-side path, e.g. "/mnt/sd/2020-01-01/001/jpg/10.00.00[M][0@0][0].jpg"
    QString type;   // "jpg" or "mp4"
    QDateTime start;
    QDateTime end;
    qint64 size = 0;
    QByteArray body; // photos only; empty for generated clips
};

class media_store
{
public:
    media_store();

    // A few photos and clips on 2020-01-01 and 2020-01-02, so a fresh simulator has something to list.
    void add_default_items();
    void add_photo(const QString &path, const QDateTime &taken, const QByteArray &jpeg);
    void add_clip(const QString &path, const QDateTime &start, const QDateTime &end, qint64 size);
    void clear();

    // Items of `type` ("jpg"/"mp4"; empty means all) overlapping [from, to], in time order.
    QList<media_item> find(const QString &type, const QDateTime &from, const QDateTime &to) const;
    bool contains(const QString &path) const;
    qint64 size_of(const QString &path) const;
    // Up to `length` bytes of the item from `offset`; empty past the end or for an unknown path.
    QByteArray read(const QString &path, qint64 offset, qint64 length) const;

    // Deterministic content of a generated clip (also used by tests to check a download).
    static QByteArray clip_bytes(const QString &path, qint64 offset, qint64 length);
    static QByteArray sample_jpeg(int width, int height, int seed);

private:
    const media_item *item(const QString &path) const;

    mutable QMutex mutex;
    QList<media_item> items;
};
