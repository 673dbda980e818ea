#pragma once

#include "mp4_fragment_writer.h"
#include "srt_writer.h"

#include <varnak/codec.h>

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QTimer>

// The local copy of the live video that runs while the camera confirms that it records and the
// operator asked for a backup: the received access units in a fragmented MP4 file (playable even
// when the program is killed), and beside it a subtitle file of the same name with the local time and
// the aircraft's position every second.
//
// Attached to the stream's codec as its record sink for the program's life; the backup itself
// decides, under its own lock, whether a recording takes a unit. Started and stopped in the GUI
// thread; record_unit is called by the decoding thread while that happens, so the file is reached
// only under a lock, and starting or stopping never touches the codec the decode thread uses.
class video_backup : public QObject, public codec_record_sink
{
    Q_OBJECT

public:
    explicit video_backup(QObject *parent = nullptr);
    ~video_backup() override;

    // The user's video folder + "/record_video".
    static QString default_folder();
    // The folder of config key "/BACKUPPATH" when it is set, else the default folder.
    static QString configured_folder();

    // Creates a new, empty file "<stamp>.mp4" in `folder`, or "<stamp>_1.mp4", "<stamp>_2.mp4", ...
    // when that name is taken. Empty when the folder refuses new files.
    static QString claim_file(const QString &folder, const QString &stamp);

    // Starts a recording in `folder` (made when missing) under a name of the current local time; a
    // name already taken, also by a recording started within the same millisecond, gets "_1", "_2",
    // ... before ".mp4". False, and nothing opened, while a recording runs or when the folder or the
    // file cannot be made.
    bool start(const QString &folder);
    void stop();
    bool is_recording() const;
    // The video file of the running recording, or of the last one.
    QString current_path() const;
    // What went wrong with the last recording; empty when nothing did.
    QString error() const;

    // One received access unit (see mp4_fragment_writer::write_unit); ignored while not recording.
    // A unit without a presentation time (pts_us is FFmpeg's "no value", INT64_MIN) gets the time of
    // the one before plus the time that passed between their arrivals.
    void record_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind) override;

public Q_SLOTS:
    // The aircraft's latest position, from the gimbal telemetry.
    void set_position(double latitude, double longitude, double altitude);

private:
    void write_cue();

    mutable QMutex lock;  // guards writer, recording, path and the last unit's times
    mp4_fragment_writer writer;
    bool recording = false;
    QString path;
    bool has_last_unit = false;
    qint64 last_pts_us = 0;
    qint64 last_arrival_us = 0;

    srt_writer subtitles;
    QTimer cue_timer;
    gps_position position;
    bool has_position = false;
};
