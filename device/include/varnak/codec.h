#pragma once

#include <varnak/varnak_global.h>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

class QIODevice;
class ffmpeg_codec;
struct codec_private;
struct AVFormatContext;
struct AVCodec;
struct AVPacket;

// Receives every whole access unit of the video stream as it arrives (called on the thread that runs
// decodeVideo), for recording without re-encoding.
class VARNAK_EXPORT codec_record_sink
{
public:
    virtual ~codec_record_sink();
    // annexb: the access unit in Annex-B form (start codes), parameter sets in-band where the stream has them;
    // pts_us: presentation time in microseconds from the stream's clock; key: an IDR/IRAP picture;
    // codec_kind: 0 H.264, 1 H.265, -1 other (bytes as received).
    virtual void record_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind) = 0;
};

// One RTSP video stream of a network camera: connects over TCP (over UDP when the server refuses
// TCP), reads one access unit per call, decodes it and keeps the last picture as a 32-bit QImage.
// H.264 and H.265 streams are received so that each picture is handed out as soon as its last
// packet is in; other streams go through FFmpeg's demuxer. Not locked: the connection manager calls
// reset_url/rtsp_connect/rtsp_disconnect only while the decode thread that calls decodeVideo and
// get_decode_image is idle.
class VARNAK_EXPORT codec : public QObject
{
    Q_OBJECT

public:
    explicit codec(QString url);
    ~codec() override;

    void reset_url(QString url);
    bool rtsp_connect();
    void rtsp_disconnect();

    // Reads one packet; true only when it produced a new picture. Blocks for at most about the
    // 1 s socket time-out.
    bool decodeVideo();
    // The last picture: at the size set with set_picture_size, otherwise at the stream's size.
    QImage get_decode_image();

    // Pictures decoded from now on come out at this size (aspect ratio ignored), scaled by the
    // decoder's own conversion step (never a full-size 32-bit picture first), for a caller that shows
    // them at that size anyway. Zero or negative in
    // either direction (the start): the stream's size. A picture that was already decoded keeps its
    // size. Safe to call from any thread; width and height below stay the stream's.
    void set_picture_size(int picture_width, int picture_height);

    // Attaches (nullptr detaches) the sink; safe to call from any thread while another thread decodes;
    // returns only when no record_unit call on the previous sink is still running.
    void set_record_sink(codec_record_sink *sink);

    // Set by the recording code to an open file while a local backup runs: receives the video
    // packets' bytes exactly as received. Not owned.
    QIODevice *raw_record_device = nullptr;
    // Stream size found at the last successful connection (0 before).
    int width = 0;
    int height = 0;

private:
    void close_input();
    int open_input(const QByteArray &url_bytes, bool udp);
    int connect_received(const QByteArray &url_bytes, bool udp);
    bool decode_received();
    void deliver(const AVPacket *unit, qint64 pts_us, bool key);

    int video_stream_index = -1;
    AVFormatContext *input_context = nullptr;
    // The open options, the low-latency receive path and the record sink. It took the place of
    // the options' own pointer, so the object's size and the public members' places stay as they
    // were; later additions go behind it too.
    codec_private *d = nullptr;
    const AVCodec *decoder = nullptr;
    AVPacket *packet = nullptr;
    QString url;
    ffmpeg_codec *stream_state = nullptr;
    bool connected = false;
};
