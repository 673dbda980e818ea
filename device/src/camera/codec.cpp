#include <varnak/codec.h>

#include "camera/ffmpeg_codec.h"
#include "camera/log_redact.h"

#include <QDebug>
#include <QIODevice>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

codec::codec(QString url)
    : url(std::move(url))
{
    // Format registration is automatic since FFmpeg 4; only networking needs its one-time set-up.
    avformat_network_init();
    input_context = avformat_alloc_context();
    av_dict_set(&open_options, "rtsp_transport", "tcp", 0);
    // Socket I/O time-out in microseconds (this option was called "stimeout" in older FFmpeg).
    av_dict_set(&open_options, "timeout", "1000000", 0);
    av_dict_set(&open_options, "buffer_size", "40000000", 0);
    av_dict_set(&open_options, "max_delay", "500000", 0);
}

codec::~codec()
{
    close_input();
    avformat_free_context(input_context);
    av_packet_free(&packet);
    av_dict_free(&open_options);
    delete stream_state;
}

void codec::close_input()
{
    if (input_context && input_context->iformat)
        avformat_close_input(&input_context);
}

void codec::reset_url(QString new_url)
{
    url = std::move(new_url);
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
    // A closed input has been freed; an input that never opened is still the allocated one.
    if (!input_context)
        input_context = avformat_alloc_context();

    // Opening consumes the dictionary, so every open gets its own copy; what is left over was not
    // recognised, which would silently drop e.g. the socket time-out.
    AVDictionary *options = nullptr;
    av_dict_copy(&options, open_options, 0);
    const int opened = avformat_open_input(&input_context, url_bytes.constData(), nullptr, &options);
    const AVDictionaryEntry *unused = nullptr;
    while ((unused = av_dict_get(options, "", unused, AV_DICT_IGNORE_SUFFIX)))
        qWarning("RTSP option not applied: %s=%s", unused->key, unused->value);
    av_dict_free(&options);
    if (opened < 0) {
        // A failed open frees the context and leaves it null.
        qDebug("连接失败: %s", log_redact::url(url).toLocal8Bit().constData());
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
    qDebug("connect end\n");
    connected = true;
    return true;
}

void codec::rtsp_disconnect()
{
    close_input();
    connected = false;
}

bool codec::decodeVideo()
{
    if (!connected)
        return false;
    if (av_read_frame(input_context, packet) < 0) {
        qDebug("获取视频帧失败");
        return false;
    }
    if (packet->stream_index != video_stream_index) {
        av_packet_unref(packet);
        return false;
    }
    if (raw_record_device && raw_record_device->isOpen())
        raw_record_device->write(reinterpret_cast<const char *>(packet->data), packet->size);
    const bool decoded = stream_state->decode(packet, url);
    av_packet_unref(packet);
    return decoded;
}

QImage codec::get_decode_image()
{
    return stream_state ? stream_state->last_image() : QImage();
}
