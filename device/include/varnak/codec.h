#pragma once

#include <varnak/varnak_global.h>

#include <QImage>
#include <QObject>
#include <QString>

class QIODevice;
class ffmpeg_codec;
struct AVFormatContext;
struct AVDictionary;
struct AVCodec;
struct AVPacket;

// One RTSP video stream of a network camera: connects over TCP, reads one packet per call, decodes
// it and keeps the last picture as a 32-bit QImage. Not locked: the connection manager calls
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
    QImage get_decode_image();

    // Set by the recording code to an open file while a local backup runs: receives the video
    // packets' bytes exactly as received. Not owned.
    QIODevice *raw_record_device = nullptr;
    // Stream size found at the last successful connection (0 before).
    int width = 0;
    int height = 0;

private:
    void close_input();

    int video_stream_index = -1;
    AVFormatContext *input_context = nullptr;
    AVDictionary *open_options = nullptr;
    const AVCodec *decoder = nullptr;
    AVPacket *packet = nullptr;
    QString url;
    ffmpeg_codec *stream_state = nullptr;
    bool connected = false;
};
