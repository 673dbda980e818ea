#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct AVPacket;

// Receives an H.264 or H.265 RTSP stream with GStreamer (rtspsrc over TCP, or over UDP for a
// server that refuses TCP; the RTP depayloader, an appsink) and hands out whole access units in Annex-B form. The depayloader closes a unit on
// the RTP marker bit, so a picture leaves as soon as its last packet is in; FFmpeg's demuxer
// would hold it until the next picture starts.
//
// The units wait in a queue of its own between the streaming thread and the reader. Over TCP the
// connection is read no faster than the reader takes the units, so a burst (a relay's backlog after
// a stall) waits at the server rather than being received only to be dropped. The queue is
// bounded in bytes: when nobody reads and the bound is reached, what is queued is dropped and so is
// everything up to the next key frame, from which decoding can start again.
class gst_receiver
{
public:
    enum class open_result {
        ok,          // an H.264/H.265 video stream is being set up
        unavailable, // GStreamer or one of its elements is missing: receive some other way
        other_codec, // the stream's video is neither H.264 nor H.265: receive some other way
        no_video,    // the server answered, but offers no video stream
        failed       // no answer, refused, or the server turned the request down
    };
    enum class next_result { unit, timed_out, ended };
    // How RTP comes: interleaved on the RTSP connection, or in UDP datagrams of its own.
    enum class transport { tcp, udp };

    // Switches for the benchmark and the tests: whether a codec may use this receiver at all, and
    // the queue's bound (40,000,000 bytes, the figure of FFmpeg's receive buffer).
    static void set_enabled(bool on);
    static bool enabled();
    static void set_queue_bound(qint64 bytes);
    // Sets GStreamer up and loads the receive elements' plug-ins in a thread of its own (once per
    // process; later calls do nothing), so that the first connection does not wait for it.
    static void prepare_in_background();

    gst_receiver();
    ~gst_receiver();
    gst_receiver(const gst_receiver &) = delete;
    gst_receiver &operator=(const gst_receiver &) = delete;

    // Starts the RTSP session asking for RTP over `over` and waits until the server has described
    // its streams or the session failed. tcp_timeout_us bounds every wait for the server.
    open_result open(const QByteArray &url, quint64 tcp_timeout_us, transport over = transport::tcp);
    // 0 for H.264, 1 for H.265 (valid after open() returned ok).
    int codec_kind() const;
    // True once the session has ended because the server turned down the transport asked for (it
    // answers the set-up of the stream with "461 Unsupported transport"). The server describes its
    // streams first, so open() has returned ok by then: next() reports the end.
    bool transport_refused() const;

    // Moves the next access unit into packet: payload in Annex-B form, pts in microseconds of the
    // stream's clock (AV_NOPTS_VALUE when unknown), AV_PKT_FLAG_KEY on key frames. Waits up to
    // timeout_ms. Units already queued are handed out before an end of the session is reported.
    next_result next(AVPacket *packet, int timeout_ms);

    // Ends the session (idempotent; the destructor calls it).
    void close();

    struct impl;

private:
    std::unique_ptr<impl> d;
};
