#pragma once

#include <QByteArray>
#include <QString>

struct AVCodecParserContext;
struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

// Writes received H.264 or H.265 access units, without re-encoding, into a fragmented MP4 file: the
// file header holds no sample table, and every key frame (and every second at the latest) closes a
// fragment that is written out at once. A recording cut by a crash therefore still plays up to its
// last complete fragment.
//
// The file starts at the first key frame for which the stream's parameter sets are known (in-band in
// that unit or an earlier one), so its first picture decodes. Not thread-safe: one caller at a time.
class mp4_fragment_writer
{
public:
    mp4_fragment_writer() = default;
    mp4_fragment_writer(const mp4_fragment_writer &) = delete;
    mp4_fragment_writer &operator=(const mp4_fragment_writer &) = delete;
    ~mp4_fragment_writer();

    // The file to write; it is created when the first usable key frame arrives.
    void open(const QString &path);
    // One access unit in Annex-B form. pts_us: presentation time in microseconds; key: IDR/IRAP
    // picture; codec_kind: 0 H.264, 1 H.265, anything else is not recorded. False once the file
    // cannot be written (the recording is then over; error() tells why).
    bool write_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind);
    // Writes the last unit and the file's index of fragments. Safe to call twice.
    void close();

    bool started() const { return output != nullptr; }
    QString error() const { return last_error; }

private:
    bool start_file(const QByteArray &key_unit, int codec_kind);
    bool write_held(qint64 duration_us);
    // The decode time of a unit with this presentation time (both relative to the file's start).
    qint64 decode_time(qint64 pts_rel_us);
    void fail(const QString &why);

    QString path;
    QString last_error;
    AVFormatContext *output = nullptr;
    AVStream *stream = nullptr;
    AVPacket *held = nullptr;  // the last unit, written once the next one tells its duration
    qint64 held_pts_us = 0;    // relative to the file's start, as are the times below
    qint64 held_dts_us = 0;
    qint64 first_pts_us = 0;
    qint64 last_duration_us = 33333;
    // The codec hands over presentation times only. Units arrive in decode order, so with B-frames the
    // times go back and forth; decode times are the presentation times sorted over a window of
    // reorder_depth + 1 units, which is monotonic and never after the presentation time.
    static constexpr int reorder_depth = 3;
    qint64 sorted_pts[reorder_depth + 1] = {};
    bool sorted_filled = false;
    int kind = -1;
    QByteArray parameter_sets;  // latest in-band VPS/SPS/PPS, Annex-B
    bool failed = false;
};
