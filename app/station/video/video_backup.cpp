/*
 * Records the live stream into a fragmented MP4 with a matching .srt file named by the start time.
 * start claims a unique file name, opens the writer under the lock, and starts a one-second timer
 * that writes cues with the current time and the last position. record_unit hands each access unit
 * to the writer under the same lock. stop ends both files and deletes them when no key frame ever
 * started the MP4. The lock guards the writer, path, recording flag and last-stamp fields; the
 * subtitle writer and the position are used without it.
 */
#include "video_backup.h"

#include "app_settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <chrono>
#include <limits>

video_backup::video_backup(QObject *parent)
    : QObject(parent)
{
    cue_timer.setInterval(1000);
    cue_timer.setTimerType(Qt::PreciseTimer);
    connect(&cue_timer, &QTimer::timeout, this, &video_backup::write_cue);
}

video_backup::~video_backup()
{
    stop();
}

QString video_backup::default_folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
        .filePath(QStringLiteral("record_video"));
}

QString video_backup::configured_folder()
{
    const QString set = read_setting(config_ini_path(), QStringLiteral("/BACKUPPATH")).toString().trimmed();
    return set.isEmpty() ? default_folder() : set;
}

QString video_backup::claim_file(const QString &folder, const QString &stamp)
{
    // Creating the file is what claims the name, so two recordings of the same instant stay apart.
    const QDir dir(folder);
    // Tries stamp.mp4, then stamp_1.mp4 up to stamp_999.mp4; an empty result means no name could
    // be claimed.
    for (int n = 0; n < 1000; ++n) {
        const QString name = stamp + (n ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".mp4");
        QFile claim(dir.filePath(name));
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return claim.fileName();
        if (!claim.exists())
            break;  // not a name clash: the folder refuses new files
    }
    return QString();
}

bool video_backup::start(const QString &folder)
{
    if (is_recording())
        return false;
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        qWarning("video backup: cannot make the folder %s", qPrintable(folder));
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The milliseconds in the name keep starts within the same second apart; claim_file settles
    // any exact clash.
    const QString stamp = now.toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss.zzz"));
    qDebug("time %s", qPrintable(stamp));

    const QString file = claim_file(dir.path(), stamp);
    if (file.isEmpty()) {
        qDebug("open  file failed");
        return false;
    }
    {
        QMutexLocker locked(&lock);
        writer.open(file);
        path = file;
        recording = true;
    }
    QString srt = file;
    // Replaces the ".mp4" ending that claim_file always gives with ".srt".
    srt.replace(srt.size() - 4, 4, QStringLiteral(".srt"));
    if (subtitles.open(srt)) {
        // This first cue covers the recording's first second; the timer adds the following ones.
        write_cue();
        cue_timer.start();
    } else {
        qWarning("video backup: cannot write %s", qPrintable(srt));
    }
    qDebug("data record start...");
    return true;
}

void video_backup::stop()
{
    cue_timer.stop();
    subtitles.close();
    QMutexLocker locked(&lock);
    if (!recording)
        return;
    recording = false;
    const bool any = writer.started();
    writer.close();
    // No key frame ever came: an empty file would only look like a recording that failed to play.
    if (!any && QFileInfo(path).size() == 0) {
        QFile::remove(path);
        // The subtitle file is removed even if it already holds cues, since it has no video to go
        // with.
        QFile::remove(path.left(path.size() - 4) + QStringLiteral(".srt"));
    }
    qDebug("data record stop");
}

bool video_backup::is_recording() const
{
    QMutexLocker locked(&lock);
    return recording;
}

QString video_backup::current_path() const
{
    QMutexLocker locked(&lock);
    return path;
}

QString video_backup::error() const
{
    QMutexLocker locked(&lock);
    return writer.error();
}

void video_backup::record_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind)
{
    const qint64 arrival_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    QMutexLocker locked(&lock);
    // The writer subtracts the first time from every later one: a missing stamp must not reach it.
    if (pts_us == std::numeric_limits<qint64>::min())
        pts_us = has_last_unit ? last_pts_us + (arrival_us - last_arrival_us) : arrival_us;
    // Stamps are tracked even while not recording, so a recording's first stamp-less unit already
    // continues from the stream's times.
    has_last_unit = true;
    last_pts_us = pts_us;
    last_arrival_us = arrival_us;
    if (recording)
        writer.write_unit(annexb, pts_us, key, codec_kind);
}

void video_backup::set_position(double latitude, double longitude, double altitude)
{
    position = gps_position{latitude, longitude, altitude};
    has_position = true;
}

void video_backup::write_cue()
{
    subtitles.add_cue(QDateTime::currentDateTime(), has_position ? &position : nullptr);
}
