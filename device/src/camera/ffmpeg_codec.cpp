#include "camera/ffmpeg_codec.h"

#include <QDebug>

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {
std::atomic<ffmpeg_codec::threading> threading_mode{ffmpeg_codec::threading::slice};
// The conversion of a 1080p picture to BGRA costs about as much as decoding it, and slice threads
// leave it to the decoding thread alone: split over the cores, a picture is out sooner and a burst
// is taken at the rate ffmpeg's frame threads reach, without holding a picture back.
std::atomic<int> conversion_thread_count{0};

// swscale's own threads split the output into bands of whole chroma rows, so a band's pixels
// are those of the whole picture's conversion.
SwsContext *make_scaler(int w, int h, AVPixelFormat from, int out_w, int out_h, AVPixelFormat to, int flags,
                        int threads)
{
    SwsContext *scaler = sws_alloc_context();
    if (!scaler)
        return nullptr;
    if (av_opt_set_int(scaler, "srcw", w, 0) < 0 || av_opt_set_int(scaler, "srch", h, 0) < 0
        || av_opt_set_int(scaler, "src_format", from, 0) < 0 || av_opt_set_int(scaler, "dstw", out_w, 0) < 0
        || av_opt_set_int(scaler, "dsth", out_h, 0) < 0 || av_opt_set_int(scaler, "dst_format", to, 0) < 0
        || av_opt_set_int(scaler, "sws_flags", flags, 0) < 0 || av_opt_set_int(scaler, "threads", threads, 0) < 0
        || sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

void keep_buffer(void *, uint8_t *) {}

// Scaling: swscale's fast bilinear filter costs less than its nearest-neighbour sampling and does
// not break thin lines of the picture into dashes. Without scaling the flags only pick the plain
// colour conversion, which swscale does in one fast pass.
constexpr int scaling_flags = SWS_FAST_BILINEAR;
constexpr int converting_flags = SWS_BICUBIC;

// A picture for the converter to write. swscale's vector colour conversion stores whole blocks of
// pixels and may write past a row's last pixel (32 bytes past the end of a 1000 x 700 picture with
// rows of exactly 4 x 1000 bytes, a heap overrun). Rows padded to 64 bytes and a spare row keep those
// stores inside the picture's own memory: the picture is a view into a larger one, which goes when
// the last copy of the picture goes.
QImage converter_target(int w, int h)
{
    if (w <= 0 || h <= 0)
        return QImage();
    // Rows of a multiple of 64 bytes already end where the vector stores end.
    if (w % 16 == 0)
        return QImage(w, h, QImage::Format_RGB32);
    auto *room = new QImage((w + 15) & ~15, h + 1, QImage::Format_RGB32);
    if (room->isNull()) {
        delete room;
        return QImage();
    }
    return QImage(room->bits(), w, h, int(room->bytesPerLine()), QImage::Format_RGB32,
                  [](void *holder) { delete static_cast<QImage *>(holder); }, room);
}
}

void ffmpeg_codec::set_threading(threading mode)
{
    threading_mode = mode;
}

void ffmpeg_codec::set_conversion_threads(int count)
{
    conversion_thread_count = qMax(0, count);
}

ffmpeg_codec::ffmpeg_codec(AVCodecContext *context, const AVCodec *decoder)
    : codec_context(context)
    , conversion_threads(conversion_thread_count)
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
        prepare_converter(codec_context->width, codec_context->height, codec_context->pix_fmt, codec_context->width,
                          codec_context->height);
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
    sws_freeContext(resizer);
    resizer = nullptr;
    downscaler.reset();
    av_frame_free(&resized);
    conv_width = conv_height = 0;
    conv_out_width = conv_out_height = 0;
    conv_format = -1;
}

void ffmpeg_codec::set_output_size(int w, int h)
{
    out_width = w;
    out_height = h;
}

bool ffmpeg_codec::prepare_converter(int w, int h, int pixel_format, int out_w, int out_h)
{
    release_converter();
    const auto format = static_cast<AVPixelFormat>(pixel_format);
    const bool scaling = out_w != w || out_h != h;
    if (scaling && sws_isSupportedOutput(format)) {
        resized = av_frame_alloc();
        if (resized) {
            resized->format = pixel_format;
            resized->width = out_w;
            resized->height = out_h;
        }
        if (nearest_downscaler::handles(pixel_format, w, h, out_w, out_h)) {
            downscaler = std::make_unique<nearest_downscaler>();
            downscaler->prepare(w, h, out_w, out_h);
        } else {
            resizer = make_scaler(w, h, format, out_w, out_h, format, scaling_flags, conversion_threads);
        }
        converter = make_scaler(out_w, out_h, format, out_w, out_h, AV_PIX_FMT_BGRA, converting_flags,
                                conversion_threads);
        if (!resized || av_frame_get_buffer(resized, 0) < 0 || !(resizer || downscaler) || !converter) {
            release_converter();
            return false;
        }
    } else {
        converter = make_scaler(w, h, format, out_w, out_h, AV_PIX_FMT_BGRA, scaling ? scaling_flags : converting_flags,
                                conversion_threads);
    }
    if (!converter)
        return false;
    conv_width = w;
    conv_height = h;
    conv_out_width = out_w;
    conv_out_height = out_h;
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
    const bool own_size = out_width <= 0 || out_height <= 0;
    const int out_w = own_size ? w : out_width;
    const int out_h = own_size ? h : out_height;
    if (w != conv_width || h != conv_height || decoded_frame->format != conv_format || out_w != conv_out_width
        || out_h != conv_out_height) {
        // The camera changed its picture size (or format) mid-connection, or the caller wants
        // another size: set the converter up anew rather than convert with the wrong shape.
        if (!prepare_converter(w, h, decoded_frame->format, out_w, out_h)) {
            av_frame_unref(decoded_frame);
            if (!quiet)
                qDebug("解码失败");
            return false;
        }
    }
    // BGRA in memory is exactly QImage::Format_RGB32 on little-endian machines.
    if (image.width() != out_w || image.height() != out_h || !image.isDetached()) {
        image = converter_target(out_w, out_h);
        if (image.isNull()) {
            av_frame_unref(decoded_frame);
            if (!quiet)
                qDebug("解码失败");
            return false;
        }
    }
    bool converted;
    if (downscaler) {
        downscaler->scale(decoded_frame->data, decoded_frame->linesize, resized->data, resized->linesize);
        converted = convert_into_image(resized);
    } else if (resizer) {
        converted = sws_scale_frame(resizer, resized, decoded_frame) >= 0 && convert_into_image(resized);
    } else {
        converted = convert_into_image(decoded_frame);
    }
    if (!converted) {
        av_frame_unref(decoded_frame);
        if (!quiet)
            qDebug("解码失败");
        return false;
    }
    av_frame_unref(decoded_frame);
    return true;
}

// The picture's memory stays the picture's: the frame handed to the converter only borrows it.
bool ffmpeg_codec::convert_into_image(const AVFrame *source)
{
    AVFrame *target = av_frame_alloc();
    if (!target)
        return false;
    target->format = AV_PIX_FMT_BGRA;
    target->width = image.width();
    target->height = image.height();
    target->data[0] = image.bits();
    target->linesize[0] = int(image.bytesPerLine());
    target->buf[0] = av_buffer_create(target->data[0], int(image.bytesPerLine()) * image.height(), keep_buffer,
                                      nullptr, 0);
    const bool converted = target->buf[0] && sws_scale_frame(converter, target, source) >= 0;
    av_frame_free(&target);
    return converted;
}
