#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Splits an H.264 Annex-B elementary stream file into access units (one picture each, with the
// parameter sets and SEI that precede it), so a recorded stream can be replayed frame by frame.
class annexb_reader
{
public:
    // False with a reason when the file cannot be read or holds no picture.
    bool load(const QString &path, QString *error);
    const QVector<QByteArray> &access_units() const { return units; }

    static QVector<QByteArray> split(const QByteArray &stream);

private:
    QVector<QByteArray> units;
};
