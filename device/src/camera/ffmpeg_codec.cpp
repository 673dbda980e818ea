#include "camera/ffmpeg_codec.h"

#include <QDebug>

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {
std::atomic<ffmpeg_codec::threading> threading_mode{ffmpeg_codec::threading::slice};
}

void ffmpeg_codec::set_threading(threading mode)
{
    threading_mode = mode;
}

ffmpeg_codec::threading ffmpeg_codec::current_threading()
{
    return threading_mode;
}

ffmpeg_codec::ffmpeg_codec(AVCodecContext *context, const AVCodec *decoder)
    : codec_context(context)
{
    if (!codec_context || !decoder) {
        qDebug("Could not open video codec.\n");
        return;
    }
    // Pictures must leave the decoder in the call that fed their packet: the decode thread draws
    // each packet's picture immediately and a stalled camera must not hide its last frames.
    // Slice threads split one picture across cores without holding any back.
    switch (threading_mode.load()) {
    case threading::slice:
        codec_context->thread_type = FF_THREAD_SLICE;
        codec_context->thread_count = 0;
        break;
    case threading::frame:
        codec_context->thread_type = FF_THREAD_FRAME;
        codec_context->thread_count = 0;
        break;
    case threading::single:
        codec_context->thread_count = 1;
        break;
    }
    if (avcodec_open2(codec_context, decoder, nullptr) < 0) {
        qDebug("Could not open video codec.\n");
        return;
    }
    decoded_frame = av_frame_alloc();
    if (!decoded_frame) {
        qDebug("Could not open video codec.\n");
        return;
    }
    // The stream's announced size and format; a stream that announces none gets its converter
    // with the first picture.
    if (codec_context->width > 0 && codec_context->height > 0 && codec_context->pix_fmt != AV_PIX_FMT_NONE)
        prepare_converter(codec_context->width, codec_context->height, codec_context->pix_fmt);
    opened = true;
}

ffmpeg_codec::~ffmpeg_codec()
{
    release_converter();
    av_frame_free(&decoded_frame);
    avcodec_free_context(&codec_context);
}

void ffmpeg_codec::release_converter()
{
    sws_freeContext(converter);
    converter = nullptr;
    conv_width = conv_height = 0;
    conv_format = -1;
}

bool ffmpeg_codec::prepare_converter(int w, int h, int pixel_format)
{
    release_converter();
    converter = sws_getContext(w, h, static_cast<AVPixelFormat>(pixel_format), w, h, AV_PIX_FMT_BGRA,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!converter)
        return false;
    conv_width = w;
    conv_height = h;
    conv_format = pixel_format;
    return true;
}

bool ffmpeg_codec::decode(AVPacket *packet, const QString &url, bool quiet)
{
    Q_UNUSED(url);
    if (!opened)
        return false;

    int result = avcodec_send_packet(codec_context, packet);
    bool got_picture = false;
    if (result == AVERROR(EAGAIN)) {
        // Only possible when the decoder holds back pictures (frame threading): hand out the
        // oldest one so the packet can go in.
        got_picture = avcodec_receive_frame(codec_context, decoded_frame) == 0;
        result = avcodec_send_packet(codec_context, packet);
    }
    if (!got_picture && result >= 0)
        got_picture = avcodec_receive_frame(codec_context, decoded_frame) == 0;
    if (!got_picture) {
        if (!quiet)
            qDebug("解码失败");
        return false;
    }

    const int w = decoded_frame->width;
    const int h = decoded_frame->height;
    if (w != conv_width || h != conv_height || decoded_frame->format != conv_format) {
        // The camera changed its picture size (or format) mid-connection: set the converter up
        // anew rather than convert with the wrong shape.
        if (!prepare_converter(w, h, decoded_frame->format)) {
            av_frame_unref(decoded_frame);
            if (!quiet)
                qDebug("解码失败");
            return false;
        }
    }
    // BGRA in memory is exactly QImage::Format_RGB32 on little-endian machines.
    if (image.width() != w || image.height() != h || !image.isDetached()) {
        image = QImage(w, h, QImage::Format_RGB32);
        if (image.isNull()) {
            av_frame_unref(decoded_frame);
            if (!quiet)
                qDebug("解码失败");
            return false;
        }
    }
    uint8_t *const target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int target_stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(converter, decoded_frame->data, decoded_frame->linesize, 0, h, target, target_stride);
    av_frame_unref(decoded_frame);
    return true;
}
