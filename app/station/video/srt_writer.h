#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// A position of the aircraft: latitude and longitude in decimal degrees, altitude in metres.
struct gps_position
{
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
};

// The subtitle file beside a recording: one cue per second of video with the local time and the last
// known position, the form pilots know from their cameras' flight records. Every cue goes to the
// file at once, so a recording cut by a crash keeps its subtitles up to the last second.
class srt_writer
{
public:
    // False when the file cannot be created.
    bool open(const QString &path);
    // The next cue, covering the next second of the recording. Without a position yet the cue says so
    // instead of showing 0° N 0° E.
    bool add_cue(const QDateTime &local_time, const gps_position *position);
    void close();
    bool is_open() const { return file.isOpen(); }
    int cues() const { return count; }

    // One cue as written: number, time range, local time, position line, blank line.
    static QString cue_text(int number, const QDateTime &local_time, const gps_position *position);

private:
    QFile file;
    int count = 0;
};
