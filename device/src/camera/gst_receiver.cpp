// GLib's headers use "signals" as an identifier, which Qt defines as a macro: GStreamer comes first.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "camera/gst_receiver.h"

#include "camera/annexb_scan.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

namespace {

std::atomic<bool> receiver_enabled{true};
std::atomic<qint64> queue_bound{40000000};

// Over TCP the connection is read only as fast as the reader takes the units: a backlog the server
// sends in a burst (a relay after a stall, a file served as fast as read) then waits in the socket
// and at the server instead of being read, depayloaded and thrown away again at the bound, work that
// took the decoder's CPU. The window is what may wait here ahead of the reader; a reader that has
// taken nothing for reader_gone is not waited for, and the bound applies as before.
constexpr qint64 largest_window = 2 * 1024 * 1024;
constexpr auto reader_gone = std::chrono::milliseconds(1000);

struct gst_support
{
    bool h264 = false;
    bool h265 = false;
    bool udp = false; // rtspsrc's RTP and RTCP sockets for UDP
};

bool has_element(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// GStreamer is set up on the first connection, not at start: its first start in a user account
// scans every plug-in, which must not hold up the window.
const gst_support &support()
{
    static const gst_support found = [] {
        gst_support s;
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qWarning("GStreamer unavailable (%s): video is received by FFmpeg", error ? error->message : "?");
            g_clear_error(&error);
            return s;
        }
        const bool base = has_element("rtspsrc") && has_element("appsink");
        s.h264 = base && has_element("rtph264depay");
        s.h265 = base && has_element("rtph265depay");
        s.udp = has_element("udpsrc") && has_element("udpsink");
        return s;
    }();
    return found;
}

// Loading the plug-ins behind rtspsrc (RTSP, RTP manager, UDP) and the depayloaders took 15 to
// 130 ms of the first connection on a busy machine, in the connecting thread, after the window was
// up. Done ahead in a thread of its own, the connection finds them loaded. The thread is joined at
// exit so that it never runs while the process tears GStreamer's libraries down.
class background_preparation
{
public:
    void start()
    {
        std::call_once(started, [this] {
            worker = std::thread([] {
                if (!support().h264 && !support().h265)
                    return;
                for (const char *name : {"rtspsrc", "rtpbin", "rtph264depay", "rtph265depay", "appsink"}) {
                    if (GstElement *element = gst_element_factory_make(name, nullptr))
                        gst_object_unref(gst_object_ref_sink(element));
                }
            });
        });
    }
    ~background_preparation()
    {
        if (worker.joinable())
            worker.join();
    }

private:
    std::once_flag started;
    std::thread worker;
};

background_preparation preparation;

} // namespace

struct gst_receiver::impl
{
    GstElement *pipeline = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    // Everything below is guarded by mutex.
    bool described = false;   // the server described its streams
    bool other_video = false; // ... and one of them is video we do not depayload
    int kind = -1;            // the video stream we took: 0 H.264, 1 H.265
    bool linked = false;
    bool ended = false; // error, end of stream or close
    bool refused = false; // ... because the server turned the transport down
    bool closing = false;
    std::deque<AVPacket *> queue;
    qint64 queued_bytes = 0;
    qint64 bound = 0;
    bool dropping = false; // until the next key frame
    bool told_full = false;
    bool paced = false; // TCP: reading waits for the reader (see largest_window)
    qint64 in_flight = 0; // bytes of RTP read from the connection and not yet depayloaded
    std::chrono::steady_clock::time_point last_taken;
    std::condition_variable room; // a unit was taken, or closing

    void clear_queue()
    {
        for (AVPacket *packet : queue)
            av_packet_free(&packet);
        queue.clear();
        queued_bytes = 0;
    }

    void push(GstBuffer *buffer);
    void wait_for_room(qint64 arriving);
};

namespace {

gboolean on_select_stream(GstElement *, guint, GstCaps *caps, gpointer data)
{
    auto *d = static_cast<gst_receiver::impl *>(data);
    const GstStructure *description = gst_caps_get_structure(caps, 0);
    const gchar *media = gst_structure_get_string(description, "media");
    const gchar *encoding = gst_structure_get_string(description, "encoding-name");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->described = true;
    bool take = false;
    // Audio and data streams are not set up at all: only the picture is wanted, and only the
    // picture is recorded.
    if (media && g_str_equal(media, "video")) {
        int kind = -1;
        if (encoding && g_ascii_strcasecmp(encoding, "H264") == 0 && support().h264)
            kind = 0;
        else if (encoding && g_ascii_strcasecmp(encoding, "H265") == 0 && support().h265)
            kind = 1;
        if (kind < 0) {
            d->other_video = true;
        } else if (d->kind < 0) {
            d->kind = kind;
            take = true;
        }
    }
    d->changed.notify_all();
    return take;
}

GstFlowReturn on_new_sample(GstAppSink *sink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_FLUSHING;
    if (GstBuffer *buffer = gst_sample_get_buffer(sample))
        static_cast<gst_receiver::impl *>(data)->push(buffer);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

qint64 probed_bytes(GstPadProbeInfo *info)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        return qint64(gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
    return qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
}

GstPadProbeReturn on_rtp_arriving(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    static_cast<gst_receiver::impl *>(data)->wait_for_room(probed_bytes(info));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn on_rtp_depayloading(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *d = static_cast<gst_receiver::impl *>(data);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->in_flight = qMax<qint64>(0, d->in_flight - probed_bytes(info));
    return GST_PAD_PROBE_OK;
}

// Called in the thread that reads the RTSP connection, which is the thread to hold: the jitter
// buffer behind it queues without bound and has a thread of its own, so holding the depayloader's
// thread would only move the backlog there.
void on_new_jitterbuffer(GstElement *, GstElement *jitterbuffer, guint, guint, gpointer data)
{
    if (GstPad *input = gst_element_get_static_pad(jitterbuffer, "sink")) {
        gst_pad_add_probe(input, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          on_rtp_arriving, data, nullptr);
        gst_object_unref(input);
    }
}

void on_new_manager(GstElement *, GstElement *manager, gpointer data)
{
    if (g_signal_lookup("new-jitterbuffer", G_OBJECT_TYPE(manager)))
        g_signal_connect(manager, "new-jitterbuffer", G_CALLBACK(on_new_jitterbuffer), data);
}

void on_pad_added(GstElement *, GstPad *pad, gpointer data)
{
    auto *d = static_cast<gst_receiver::impl *>(data);
    int kind = -1;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->linked || d->closing)
            return;
        kind = d->kind;
    }
    if (kind < 0)
        return;
    GstCaps *pad_caps = gst_pad_get_current_caps(pad);
    const gchar *media = pad_caps ? gst_structure_get_string(gst_caps_get_structure(pad_caps, 0), "media") : nullptr;
    const bool video = media && g_str_equal(media, "video");
    if (pad_caps)
        gst_caps_unref(pad_caps);
    if (!video)
        return;

    GstElement *depayloader = gst_element_factory_make(kind == 1 ? "rtph265depay" : "rtph264depay", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!depayloader || !sink) {
        if (depayloader)
            gst_object_unref(depayloader);
        if (sink)
            gst_object_unref(sink);
        return;
    }
    GstCaps *units = gst_caps_from_string(kind == 1 ? "video/x-h265,stream-format=byte-stream,alignment=au"
                                                    : "video/x-h264,stream-format=byte-stream,alignment=au");
    // Units are taken from the sink as they come and queued by us, so the sink never waits on a
    // clock or on its own bounded queue (a bounded sink queue can hang the close of a fast stream).
    g_object_set(sink, "caps", units, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, "emit-signals",
                 FALSE, nullptr);
    gst_caps_unref(units);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, d, nullptr);

    gst_bin_add_many(GST_BIN(d->pipeline), depayloader, sink, nullptr);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->linked = true;
    }
    gst_element_link(depayloader, sink);
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(depayloader);
    GstPad *input = gst_element_get_static_pad(depayloader, "sink");
    gst_pad_add_probe(input, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      on_rtp_depayloading, d, nullptr);
    gst_pad_link(pad, input);
    gst_object_unref(input);
}

GstBusSyncReply on_bus_message(GstBus *, GstMessage *message, gpointer data)
{
    auto *d = static_cast<gst_receiver::impl *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        // rtspsrc skips a stream whose set-up the server answers with "461 Unsupported transport"
        // once it has no other transport left to try, and with no stream left it fails with "no
        // supported stream" (as a codec error; any other refusal or a broken connection is a
        // resource error). Our stream was described in a codec we take and no RTP has come yet
        // (nothing linked): it was the transport that was turned down.
        bool refused = false;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            refused = error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND;
            g_clear_error(&error);
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        if (refused && !d->ended && !d->linked && d->kind >= 0)
            d->refused = true;
        d->ended = true;
        d->changed.notify_all();
    }
    // Nobody runs a main loop for this bus: what is not looked at here is dropped. A sync handler
    // that drops a message owns it and must free it: a kept message keeps its source element, and
    // through the pipeline's own state messages the whole pipeline with its sockets and threads,
    // alive after every connection.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

void gst_receiver::impl::push(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    int codec;
    {
        std::lock_guard<std::mutex> lock(mutex);
        codec = kind;
    }
    const int size = int(map.size);
    const int skip = annexb_scan::repeated_parameter_prefix(map.data, size, annexb_scan::kind(codec));
    AVPacket *packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, size - skip) < 0) {
        av_packet_free(&packet);
        gst_buffer_unmap(buffer, &map);
        return;
    }
    std::memcpy(packet->data, map.data + skip, size_t(size - skip));
    gst_buffer_unmap(buffer, &map);
    packet->pts = GST_BUFFER_PTS_IS_VALID(buffer) ? qint64(GST_BUFFER_PTS(buffer) / 1000) : AV_NOPTS_VALUE;
    const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;

    bool tell = false;
    {
        // Never waits for the reader: a streaming thread held here fills the jitter buffer, whose
        // full queue then holds the RTSP thread that closing the pipeline needs.
        std::lock_guard<std::mutex> lock(mutex);
        if (closing || (dropping && !key)) {
            av_packet_free(&packet);
            return;
        }
        dropping = false;
        if (queued_bytes + packet->size > bound) {
            // Nobody has read for a long while: what waits is stale, and the pictures after it
            // cannot be decoded without it. Start again at a key frame.
            clear_queue();
            tell = !told_full;
            told_full = true;
            if (!key) {
                dropping = true;
                av_packet_free(&packet);
            }
        }
        if (packet) {
            queued_bytes += packet->size;
            queue.push_back(packet);
            changed.notify_all();
        }
    }
    if (tell)
        qDebug("video queue full: pictures dropped until the next key frame");
}

void gst_receiver::impl::wait_for_room(qint64 arriving)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!paced)
        return;
    // What waits counts wherever it waits: RTP in the jitter buffer, units in the queue. The reader
    // with nothing to take is never kept waiting, whatever the count says.
    const qint64 window = qMin(largest_window, bound / 2);
    while (!closing && !queue.empty() && queued_bytes + in_flight >= window) {
        const auto gone_at = last_taken + reader_gone;
        if (std::chrono::steady_clock::now() >= gone_at)
            break;
        room.wait_until(lock, gone_at);
    }
    in_flight += arriving;
}

void gst_receiver::set_enabled(bool on)
{
    receiver_enabled = on;
}

bool gst_receiver::enabled()
{
    return receiver_enabled;
}

void gst_receiver::set_queue_bound(qint64 bytes)
{
    queue_bound = bytes;
}

void gst_receiver::prepare_in_background()
{
    if (receiver_enabled)
        preparation.start();
}

gst_receiver::gst_receiver()
    : d(new impl)
{
    d->bound = queue_bound;
}

gst_receiver::~gst_receiver()
{
    close();
}

gst_receiver::open_result gst_receiver::open(const QByteArray &url, quint64 tcp_timeout_us, transport over)
{
    close();
    const gst_support &s = support();
    if ((!s.h264 && !s.h265) || (over == transport::udp && !s.udp))
        return open_result::unavailable;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->described = d->other_video = d->linked = d->ended = d->refused = d->closing = false;
        d->kind = -1;
        d->dropping = d->told_full = false;
        d->bound = queue_bound;
        // Over UDP a held reading thread would not slow the server down, only make the kernel
        // drop datagrams, and with them parts of pictures.
        d->paced = over == transport::tcp;
        d->in_flight = 0;
        d->last_taken = std::chrono::steady_clock::now();
    }
    GstElement *source = gst_element_factory_make("rtspsrc", "source");
    d->pipeline = gst_pipeline_new(nullptr);
    if (!source || !d->pipeline) {
        if (source)
            gst_object_unref(source);
        close();
        return open_result::unavailable;
    }
    // RTP interleaved on the RTSP connection; no jitter buffer delay and no retransmission requests
    // (TCP neither loses nor reorders); every wait on the server bounded like FFmpeg's socket
    // time-out. Over UDP the same: a picture that lost a packet is dropped by the decoder rather
    // than every picture held back for a reordering that a camera's network rarely does.
    g_object_set(source, "location", url.constData(), "latency", guint(0), "tcp-timeout", guint64(tcp_timeout_us),
                 "do-retransmission", FALSE, nullptr);
    // One transport only: rtspsrc given both tries UDP first.
    gst_util_set_object_arg(G_OBJECT(source), "protocols", over == transport::udp ? "udp" : "tcp");
    // Time stamps from the stream's own clock (RTP), not smoothed against the arrival times.
    gst_util_set_object_arg(G_OBJECT(source), "buffer-mode", "none");
    g_signal_connect(source, "select-stream", G_CALLBACK(on_select_stream), d.get());
    g_signal_connect(source, "pad-added", G_CALLBACK(on_pad_added), d.get());
    g_signal_connect(source, "new-manager", G_CALLBACK(on_new_manager), d.get());
    gst_bin_add(GST_BIN(d->pipeline), source);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(d->pipeline));
    gst_bus_set_sync_handler(bus, on_bus_message, d.get(), nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        return open_result::failed;
    }
    // rtspsrc gives up on a silent server after its TCP time-out; this only guards against a
    // server that keeps answering without ever describing a stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(tcp_timeout_us) * 5;
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait_until(lock, deadline, [this] { return d->kind >= 0 || d->ended; });
    if (d->kind >= 0)
        return open_result::ok;
    const bool described = d->described;
    const bool other_video = d->other_video;
    lock.unlock();
    close();
    if (!described)
        return open_result::failed;
    return other_video ? open_result::other_codec : open_result::no_video;
}

bool gst_receiver::transport_refused() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->refused;
}

int gst_receiver::codec_kind() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->kind;
}

gst_receiver::next_result gst_receiver::next(AVPacket *packet, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return !d->queue.empty() || d->ended; }))
        return next_result::timed_out;
    if (d->queue.empty())
        return next_result::ended;
    AVPacket *unit = d->queue.front();
    d->queue.pop_front();
    d->queued_bytes -= unit->size;
    d->last_taken = std::chrono::steady_clock::now();
    lock.unlock();
    d->room.notify_all();
    av_packet_unref(packet);
    av_packet_move_ref(packet, unit);
    av_packet_free(&unit);
    return next_result::unit;
}

void gst_receiver::close()
{
    if (!d->pipeline)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->closing = true;
        d->ended = true;
        d->changed.notify_all();
        d->room.notify_all();
    }
    // A reading thread held for the reader (wait_for_room) goes on once closing is set.
    // The source first, while the sink still takes every unit: a sink that stopped first makes
    // the jitter buffer stop draining, and with a fast stream its full queue blocks the RTSP
    // thread that the source's own stop waits for.
    if (GstElement *source = gst_bin_get_by_name(GST_BIN(d->pipeline), "source")) {
        gst_element_set_state(source, GST_STATE_NULL);
        gst_object_unref(source);
    }
    gst_element_set_state(d->pipeline, GST_STATE_NULL);
    gst_object_unref(d->pipeline);
    d->pipeline = nullptr;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->clear_queue();
}
