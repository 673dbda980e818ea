#pragma once

#include "nearest_downscaler.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decoding state of one RTSP connection: the opened decoder, the converter to BGRA and the last
// converted picture. Made anew for every successful connection.
//
// Conversion can scale too: with an output size set, pictures come out at that size (aspect ratio
// ignored) instead of being converted at the stream's size and scaled again by the caller, which
// costs a second pass over a full-size picture. The decoder's planes are scaled first, while they
// are still YUV (half the bytes of BGRA), and then converted at the output size. Smaller pictures
// take the nearest source sample (the live view's fast transformation); larger ones are filtered.
class ffmpeg_codec : public QObject
{
    Q_OBJECT

public:
    // How the decoder may use threads. Slice threading keeps "one packet in, its picture out of
    // the same call"; frame threading holds pictures back by one packet per extra thread and is
    // only here so the cost of the choice can be measured.
    enum class threading { slice, frame, single };
    static void set_threading(threading mode);
    // Threads of the conversion to BGRA (1: the decoding thread alone; 0: one per core), taken by
    // the decoders made from now on. The pictures are the same whatever the count.
    static void set_conversion_threads(int count);

    // Takes ownership of context (made from the stream's parameters by the caller).
    ffmpeg_codec(AVCodecContext *context, const AVCodec *decoder);
    ~ffmpeg_codec() override;

    bool is_open() const { return opened; }
    // What the decoder has learnt of the stream (its size once the parameter sets were seen).
    const AVCodecContext *context() const { return codec_context; }

    // Feeds one packet; true when a picture came out and was converted. The URL is only carried
    // along for the caller's benefit and is not used. A packet without a picture is logged unless
    // quiet (the caller then reports it later).
    bool decode(AVPacket *packet, const QString &url, bool quiet = false);

    QImage last_image() const { return image; }

    // Size of the pictures from the next decode on; zero or negative in either direction: the
    // stream's own size.
    void set_output_size(int w, int h);

private:
    bool prepare_converter(int w, int h, int pixel_format, int out_w, int out_h);
    void release_converter();
    bool convert_into_image(const AVFrame *source);

    // The last converted picture, and at the same time the converter's target: a picture is
    // converted straight into it while nobody else holds the previous one, otherwise into a fresh
    // one, so a picture once handed out never changes and no extra copy is made.
    QImage image;
    SwsContext *converter = nullptr;
    // Scaling in the decoder's own pixel format into `resized`, ahead of the converter; null when
    // nothing is scaled or the format cannot be written (the converter then scales by itself).
    SwsContext *resizer = nullptr;
    // Instead of `resizer` for smaller 4:2:0 pictures (null otherwise).
    std::unique_ptr<nearest_downscaler> downscaler;
    AVFrame *resized = nullptr;
    AVFrame *decoded_frame = nullptr;
    AVCodecContext *codec_context = nullptr;
    bool opened = false;
    // What the converter is currently set up for; a change mid-stream rebuilds it.
    int conv_width = 0;
    int conv_height = 0;
    int conv_format = -1;
    int conv_out_width = 0;
    int conv_out_height = 0;
    // What the caller asked for (0: the stream's size).
    int out_width = 0;
    int out_height = 0;
    int conversion_threads = 1;
};
