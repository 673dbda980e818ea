/*
 * Writes a SubRip subtitle file one cue at a time. open truncates the file and resets the counter.
 * Each add_cue numbers its cue from that counter, formats it with cue_text and flushes it. Cue n
 * always spans n-1 s to n s of the recording, whatever wall-clock gap lies between calls.
 */
#include "srt_writer.h"

namespace {

QString srt_time(qint64 ms)
{
    // Hours are not wrapped: 3725042 ms gives 01:02:05,042.
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

bool srt_writer::open(const QString &path)
{
    close();
    file.setFileName(path);
    count = 0;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

QString srt_writer::cue_text(int number, const QDateTime &local_time, const gps_position *position)
{
    const qint64 start = qint64(number - 1) * 1000;
    QString text = QString::number(number) + QLatin1Char('\n') + srt_time(start) + QStringLiteral(" --> ")
                   + srt_time(start + 1000) + QLatin1Char('\n')
                   + local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
    if (position) {
        text += QStringLiteral("[latitude: %1] [longitude: %2] [altitude: %3 m]\n")
                    .arg(position->latitude, 0, 'f', 7)
                    .arg(position->longitude, 0, 'f', 7)
                    .arg(position->altitude, 0, 'f', 1);
    } else {
        text += QStringLiteral("[no position]\n");
    }
    return text + QLatin1Char('\n');
}

bool srt_writer::add_cue(const QDateTime &local_time, const gps_position *position)
{
    if (!file.isOpen())
        return false;
    const QByteArray cue = cue_text(count + 1, local_time, position).toUtf8();
    // On a short write or failed flush, count stays unchanged, so the next call reuses this cue's
    // number.
    if (file.write(cue) != cue.size() || !file.flush())
        return false;
    ++count;
    return true;
}

void srt_writer::close()
{
    if (file.isOpen())
        file.close();
}
