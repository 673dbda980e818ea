// GStreamer before Qt: GLib's headers use "signals" as an identifier.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "video_file_encoder.h"

#include "scene_renderer.h"

#include <QImage>

namespace {
// Destroy callback for the wrapped buffer: GStreamer calls it when it frees the memory, so each
// QImage outlives every read of its pixels.
void release_image(gpointer image)
{
    delete static_cast<QImage *>(image);
}
}

bool video_file_encoder::encode(const scene_renderer &scene, int frames, int fps, int bitrate_kbps,
                                const QString &path, QString *error, int bframes)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Checked before anything is built; fps 0 would also divide GST_SECOND by zero below.
    if (frames <= 0 || fps <= 0)
        return fail(QStringLiteral("encoding needs a positive frame count and frame rate"));
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);

    // BGRx matches Format_RGB32's byte order on little-endian machines. Placeholder %3 appears
    // twice, so key-int-max equals fps, giving a keyframe every second; the last two slots stay
    // empty unless B-frames are asked for.
    const QString description =
        QStringLiteral("appsrc name=src format=time caps=video/x-raw,format=BGRx,width=%1,height=%2,framerate=%3/1 "
                       "! videoconvert ! video/x-raw,format=I420 "
                       "! x264enc tune=zerolatency speed-preset=ultrafast bitrate=%4 key-int-max=%3%5 "
                       "! video/x-h264,stream-format=byte-stream,alignment=au%6 ! filesink name=sink")
            .arg(scene.width())
            .arg(scene.height())
            .arg(fps)
            .arg(bitrate_kbps)
            .arg(bframes > 0 ? QStringLiteral(" option-string=bframes=%1:b-adapt=0").arg(bframes) : QString(),
                 bframes > 0 ? QStringLiteral(",profile=main") : QString());
    GError *parse_error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &parse_error);
    if (!pipeline) {
        const QString reason = QString::fromUtf8(parse_error ? parse_error->message : "unknown");
        g_clear_error(&parse_error);
        return fail(QStringLiteral("cannot build the encoder: %1").arg(reason));
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", path.toLocal8Bit().constData(), nullptr);
    gst_object_unref(sink);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Let the encoder pull at its own pace instead of queueing every frame in memory.
    g_object_set(src, "block", TRUE, "max-bytes", guint64(4) * scene.width() * scene.height() * 4, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    // Integer nanoseconds per frame: fps 30 gives 33333333 ns.
    const GstClockTime duration = GST_SECOND / fps;
    for (int n = 0; n < frames; ++n) {
        // Heap-allocated so the buffer can wrap its bits without a copy and own the image through
        // release_image.
        auto *picture = new QImage(scene.render(quint32(n), fps));
        GstBuffer *buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), picture->bits(),
                                                        size_t(picture->sizeInBytes()), 0,
                                                        size_t(picture->sizeInBytes()), picture, release_image);
        GST_BUFFER_PTS(buffer) = n * duration;
        GST_BUFFER_DURATION(buffer) = duration;
        // A refused push ends the loop early; end of stream is still sent below, so the bus
        // reports the outcome.
        if (gst_app_src_push_buffer(GST_APP_SRC(src), buffer) != GST_FLOW_OK)
            break;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_object_unref(src);

    GstBus *bus = gst_element_get_bus(pipeline);
    // Waits with no time limit until the file is fully written or the pipeline reports an error.
    GstMessage *message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    QString reason;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        reason = QString::fromUtf8(e ? e->message : "unknown");
        g_clear_error(&e);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // The pipeline goes to NULL before its last reference is dropped, as GStreamer requires for a
    // running pipeline.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        return fail(QStringLiteral("encoding %1 failed: %2").arg(path, reason));
    return true;
}
