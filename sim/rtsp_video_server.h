#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class gimbal_state;

struct rtsp_video_options
{
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 554;
    QString device_id = QStringLiteral("1234");
    int camera_type = 1;
    int width = 1280;
    int height = 720;
    // Frames per second. 0 is allowed only with loop_file: frames then go out as fast as the
    // client takes them.
    int fps = 30;
    int bitrate_kbps = 4000;
    // Encoding of the live scene: "h264" (default), "h265" or "mjpeg" (RTP/JPEG). The loop file is
    // always H.264.
    QString codec = QStringLiteral("h264");
    // Slices per picture (H.264/H.265; 0: the encoder's choice) and H.264 B-frames between
    // reference pictures (0: none, as cameras stream for low latency).
    int slices = 0;
    int bframes = 0;
    // An Annex-B H.264 file served in a loop instead of the live scene (no encoder cost).
    QString loop_file;
    // Adds a G.711 A-law audio track, as cameras with a microphone have.
    bool audio = false;
    // The second stream of a dual camera is its infrared sensor: its own picture size, field of view
    // (horizontal, degrees at zoom 1; the first stream sees 60) and boresight offset (its pixels).
    int infrared_width = 640;
    int infrared_height = 512;
    double infrared_fov_deg = 55.0;
    QPointF infrared_offset = QPointF(14.0, -10.0);
    // A dual camera whose second stream is refused (its paths are not served).
    bool refuse_second_stream = false;
    // RTP only over UDP, as some servers and relays offer it: a request for RTP on the RTSP
    // connection is answered "461 Unsupported transport".
    bool udp_only = false;
    // When set, one line "<mount path> <frame number> <steady clock ns>" per frame handed to the
    // payloader, for latency measurements.
    QString stamp_log;
};

// One mount of the camera: the URL path (with its query, which distinguishes the streams of one
// camera) and which of the camera's streams it carries (0 first, 1 second).
struct rtsp_mount
{
    QString path;
    int stream = 0;
    bool operator==(const rtsp_mount &o) const { return path == o.path && stream == o.stream; }
};

// The camera's RTSP side: gst-rtsp-server on its own thread, H.264 (x264, zero latency) in RTP
// (or H.265 or RTP/JPEG when asked) interleaved on the RTSP TCP connection, or only over UDP when
// asked. Serves every path a station uses for the camera type, directly and in the relay's
// "/0x<device id>/..." form. Each client gets its own pipeline starting at frame 0 with a key frame.
class rtsp_video_server
{
public:
    rtsp_video_server(rtsp_video_options options, const gimbal_state *state);
    ~rtsp_video_server();

    // The paths served for a camera type: 1 or 2 streams, direct and relay forms.
    static QVector<rtsp_mount> mounts_for(int camera_type, const QString &device_id);

    // Binds and starts serving. On failure *error is one line naming the address, port and reason.
    bool start(QString *error);
    void stop();

    // A camera whose RTSP service went away and came back: pause closes the port and drops every
    // client (their streams end); resume listens again on the same port. Each client that comes
    // afterwards gets a fresh stream.
    bool pause_serving();
    bool resume_serving(QString *error);

    // The second stream stops sending pictures for good (its sessions stay open), as when a dual
    // camera's infrared core fails.
    void stop_second_stream();

    // Full URLs of the mounts (without credentials), for the console.
    QStringList urls() const;

    // Opaque; public only so the GStreamer callbacks in the source file can name it.
    struct impl;

private:
    std::unique_ptr<impl> d;
};
