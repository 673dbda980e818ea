#include <varnak/codec.h>

#include "camera/ffmpeg_codec.h"
#include "camera/gst_receiver.h"
#include "camera/log_redact.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QIODevice>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// Socket I/O time-out, in microseconds, of both receive paths.
constexpr int socket_timeout_us = 1000000;
// Longest wait for a stream's picture size after the server described it (FFmpeg's own probing
// gives up after the same 5 s of stream).
constexpr int stream_information_ms = 5000;

// Every log line that names the URL; its password never reaches the log.
void log_connect_failed(const QString &url)
{
    qDebug("连接失败: %s", log_redact::url(url).toLocal8Bit().constData());
}

int kind_of(AVCodecID id)
{
    return id == AV_CODEC_ID_H264 ? 0 : id == AV_CODEC_ID_HEVC ? 1 : -1;
}

// One line per connection that says how RTP comes, so that a stream over UDP (which a firewall
// may block, and which may lose packets) is told apart in the log.
void log_transport(bool udp)
{
    qInfo(udp ? "rtsp transport: udp (the server refused tcp)" : "rtsp transport: tcp");
}

// What connect_received found.
enum received_result { received_connected = 1, received_failed = 0, received_other_path = -1, received_refused = 2 };

} // namespace

codec_record_sink::~codec_record_sink() = default;

struct codec_private
{
    // A unit read while connecting (to learn the picture size), handed out again by decodeVideo
    // so that recordings and callers see every unit; picture tells whether it decoded to one.
    struct early_unit
    {
        AVPacket *packet;
        bool picture;
    };

    ~codec_private() { drop_early(); }
    void drop_early()
    {
        for (early_unit &unit : early)
            av_packet_free(&unit.packet);
        early.clear();
    }

    // Set while the current connection is received by GStreamer; null on FFmpeg's path.
    std::unique_ptr<gst_receiver> receiver;
    std::deque<early_unit> early;
    int codec_kind = -1;
    AVRational time_base{1, 1000000};
    // The four options of every FFmpeg open ("rtsp_transport" set to "tcp"; "udp" for a server
    // that refuses TCP).
    AVDictionary *open_options = nullptr;

    // Held across every record_unit call, so that replacing the sink waits for a running call.
    // Recursive: a sink may detach itself from inside record_unit.
    std::recursive_mutex sink_mutex;
    codec_record_sink *sink = nullptr;

    // The picture size asked for, width in the high and height in the low half, so that a size set
    // from another thread is never read half old, half new.
    std::atomic<quint64> picture_size{0};
    void apply_picture_size(ffmpeg_codec *state) const
    {
        const quint64 size = picture_size.load(std::memory_order_relaxed);
        state->set_output_size(int(qint32(size >> 32)), int(qint32(size & 0xffffffffu)));
    }
};

codec::codec(QString url)
    : d(new codec_private)
    , url(std::move(url))
{
    // Format registration is automatic since FFmpeg 4; only networking needs its one-time set-up.
    avformat_network_init();
    gst_receiver::prepare_in_background();
    input_context = avformat_alloc_context();
    av_dict_set(&d->open_options, "rtsp_transport", "tcp", 0);
    // Socket I/O time-out in microseconds (this option was called "stimeout" in older FFmpeg).
    av_dict_set(&d->open_options, "timeout", QByteArray::number(socket_timeout_us).constData(), 0);
    av_dict_set(&d->open_options, "buffer_size", "40000000", 0);
    av_dict_set(&d->open_options, "max_delay", "500000", 0);
}

codec::~codec()
{
    close_input();
    avformat_free_context(input_context);
    av_packet_free(&packet);
    av_dict_free(&d->open_options);
    delete stream_state;
    delete d;
}

void codec::close_input()
{
    if (input_context && input_context->iformat)
        avformat_close_input(&input_context);
    d->receiver.reset();
    d->drop_early();
}

void codec::reset_url(QString new_url)
{
    url = std::move(new_url);
}

void codec::set_picture_size(int picture_width, int picture_height)
{
    d->picture_size.store((quint64(quint32(picture_width)) << 32) | quint32(picture_height),
                          std::memory_order_relaxed);
}

void codec::set_record_sink(codec_record_sink *sink)
{
    std::lock_guard<std::recursive_mutex> lock(d->sink_mutex);
    d->sink = sink;
}

bool codec::rtsp_connect()
{
    decoder = nullptr;
    video_stream_index = -1;
    const QByteArray url_bytes = url.toLatin1();

    if (connected) {
        close_input();
        connected = false;
    }
    // RTP over the RTSP connection first: it passes firewalls and NAT and loses nothing. Some
    // servers and relays send RTP only over UDP and answer that request "461 Unsupported
    // transport"; only then is UDP asked for, so the usual connection costs nothing more.
    if (gst_receiver::enabled()) {
        int received = connect_received(url_bytes, false);
        if (received == received_refused) {
            received = connect_received(url_bytes, true);
            if (received == received_refused) {
                log_connect_failed(url);
                return false;
            }
        }
        if (received != received_other_path)
            return received == received_connected;
    }

    // FFmpeg's own receive: streams of other codecs, or no GStreamer. With only TCP allowed, its
    // demuxer reports a 461 answer as "protocol not supported".
    bool udp = false;
    int opened = open_input(url_bytes, false);
    if (opened == AVERROR(EPROTONOSUPPORT)) {
        udp = true;
        opened = open_input(url_bytes, true);
    }
    if (opened < 0) {
        log_connect_failed(url);
        return false;
    }
    qDebug("RTSP连接成功");

    if (avformat_find_stream_info(input_context, nullptr) < 0) {
        qDebug("Cannot find stream information\n");
        close_input();
        return false;
    }
    const int index = av_find_best_stream(input_context, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        qDebug("Cannot find a video stream in the input file\n");
        close_input();
        return false;
    }
    video_stream_index = index;
    const AVCodecParameters *parameters = input_context->streams[index]->codecpar;
    qDebug() << "fen bian lv" << parameters->width << "  " << parameters->height;
    if (static_cast<qint64>(parameters->width) * parameters->height <= 0) {
        qDebug("no stream");
        close_input();
        return false;
    }
    width = parameters->width;
    height = parameters->height;

    // av_read_frame hands out its own reference-counted payloads, so the one packet reused for
    // the whole connection needs no pre-sized buffer of its own.
    if (!packet)
        packet = av_packet_alloc();
    AVCodecContext *context = avcodec_alloc_context3(decoder);
    if (context && avcodec_parameters_to_context(context, parameters) < 0)
        avcodec_free_context(&context);
    delete stream_state;
    stream_state = new ffmpeg_codec(context, decoder);
    if (!stream_state->is_open() || !packet) {
        close_input();
        return false;
    }
    d->codec_kind = kind_of(parameters->codec_id);
    d->time_base = input_context->streams[index]->time_base;
    log_transport(udp);
    qDebug("connect end\n");
    connected = true;
    return true;
}

// FFmpeg's open with the open options, RTP over UDP instead of TCP if asked: 0 or FFmpeg's error.
int codec::open_input(const QByteArray &url_bytes, bool udp)
{
    // A closed input has been freed (a failed open frees it too); an input that never opened is
    // still the allocated one.
    if (!input_context)
        input_context = avformat_alloc_context();

    // Opening consumes the dictionary, so every open gets its own copy; what an open that succeeded
    // left over was not recognised, which would silently drop e.g. the socket time-out or the
    // transport. (A failed open leaves every option there.)
    AVDictionary *options = nullptr;
    av_dict_copy(&options, d->open_options, 0);
    if (udp)
        av_dict_set(&options, "rtsp_transport", "udp", 0);
    const int opened = avformat_open_input(&input_context, url_bytes.constData(), nullptr, &options);
    const AVDictionaryEntry *unused = nullptr;
    while (opened >= 0 && (unused = av_dict_get(options, "", unused, AV_DICT_IGNORE_SUFFIX)))
        qWarning("RTSP option not applied: %s=%s", unused->key, unused->value);
    av_dict_free(&options);
    return opened;
}

// received_connected, received_failed (logged), received_refused (the server turned the transport
// down; nothing logged) or received_other_path (FFmpeg's receive takes over).
int codec::connect_received(const QByteArray &url_bytes, bool udp)
{
    auto receiver = std::make_unique<gst_receiver>();
    switch (receiver->open(url_bytes, socket_timeout_us,
                           udp ? gst_receiver::transport::udp : gst_receiver::transport::tcp)) {
    case gst_receiver::open_result::unavailable:
    case gst_receiver::open_result::other_codec:
        return received_other_path;
    case gst_receiver::open_result::failed:
        log_connect_failed(url);
        return received_failed;
    case gst_receiver::open_result::no_video:
        qDebug("RTSP连接成功");
        qDebug("Cannot find a video stream in the input file\n");
        return received_failed;
    case gst_receiver::open_result::ok:
        break;
    }

    // The server sets up the stream only after it described it, and may turn the transport down
    // then: the connection is reported once the first unit is in (which the picture size needs
    // anyway), so a refused transport tried again the other way is not a connection in the log.
    QElapsedTimer probing;
    probing.start();
    AVPacket *first = av_packet_alloc();
    if (!first || receiver->next(first, socket_timeout_us / 1000) != gst_receiver::next_result::unit) {
        av_packet_free(&first);
        if (receiver->transport_refused())
            return received_refused;
        qDebug("RTSP连接成功");
        qDebug("Cannot find stream information\n");
        return received_failed;
    }
    qDebug("RTSP连接成功");

    const int kind = receiver->codec_kind();
    const AVCodec *chosen = avcodec_find_decoder(kind == 1 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!chosen) {
        av_packet_free(&first);
        qDebug("Cannot find a video stream in the input file\n");
        return received_failed;
    }
    // The stream carries its parameter sets; the decoder learns the picture size from them. The
    // previous connection's state (and its last picture) stays until this one has succeeded.
    auto state = std::make_unique<ffmpeg_codec>(avcodec_alloc_context3(chosen), chosen);
    if (!state->is_open()) {
        av_packet_free(&first);
        return received_failed;
    }
    const AVCodecContext *context = state->context();
    d->apply_picture_size(state.get());

    std::deque<codec_private::early_unit> early;
    auto drop = [&early] {
        for (codec_private::early_unit &unit : early)
            av_packet_free(&unit.packet);
    };
    early.push_back({first, state->decode(first, url, true)});
    while (context->width <= 0 || context->height <= 0) {
        AVPacket *unit = av_packet_alloc();
        if (!unit || probing.elapsed() > stream_information_ms
            || receiver->next(unit, socket_timeout_us / 1000) != gst_receiver::next_result::unit) {
            av_packet_free(&unit);
            drop();
            qDebug("Cannot find stream information\n");
            return received_failed;
        }
        const bool picture = state->decode(unit, url, true);
        early.push_back({unit, picture});
    }
    qDebug() << "fen bian lv" << context->width << "  " << context->height;
    width = context->width;
    height = context->height;
    if (!packet)
        packet = av_packet_alloc();
    if (!packet) {
        drop();
        return received_failed;
    }
    decoder = chosen;
    delete stream_state;
    stream_state = state.release();
    d->receiver = std::move(receiver);
    d->early = std::move(early);
    d->codec_kind = kind;
    d->time_base = AVRational{1, 1000000};
    log_transport(udp);
    qDebug("connect end\n");
    connected = true;
    return received_connected;
}

void codec::rtsp_disconnect()
{
    close_input();
    connected = false;
}

void codec::deliver(const AVPacket *unit, qint64 pts_us, bool key)
{
    if (raw_record_device && raw_record_device->isOpen())
        raw_record_device->write(reinterpret_cast<const char *>(unit->data), unit->size);
    std::lock_guard<std::recursive_mutex> lock(d->sink_mutex);
    if (d->sink)
        d->sink->record_unit(QByteArray::fromRawData(reinterpret_cast<const char *>(unit->data), unit->size), pts_us,
                             key, d->codec_kind);
}

bool codec::decode_received()
{
    if (!d->early.empty()) {
        codec_private::early_unit unit = d->early.front();
        d->early.pop_front();
        deliver(unit.packet, unit.packet->pts, unit.packet->flags & AV_PKT_FLAG_KEY);
        av_packet_free(&unit.packet);
        if (!unit.picture)
            qDebug("解码失败");
        return unit.picture;
    }
    if (d->receiver->next(packet, socket_timeout_us / 1000) != gst_receiver::next_result::unit) {
        qDebug("获取视频帧失败");
        return false;
    }
    deliver(packet, packet->pts, packet->flags & AV_PKT_FLAG_KEY);
    d->apply_picture_size(stream_state);
    const bool decoded = stream_state->decode(packet, url);
    av_packet_unref(packet);
    return decoded;
}

bool codec::decodeVideo()
{
    if (!connected)
        return false;
    if (d->receiver)
        return decode_received();
    if (av_read_frame(input_context, packet) < 0) {
        qDebug("获取视频帧失败");
        return false;
    }
    if (packet->stream_index != video_stream_index) {
        av_packet_unref(packet);
        return false;
    }
    const qint64 pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    deliver(packet, pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(pts, d->time_base, AVRational{1, 1000000}),
            packet->flags & AV_PKT_FLAG_KEY);
    d->apply_picture_size(stream_state);
    const bool decoded = stream_state->decode(packet, url);
    av_packet_unref(packet);
    return decoded;
}

QImage codec::get_decode_image()
{
    return stream_state ? stream_state->last_image() : QImage();
}
