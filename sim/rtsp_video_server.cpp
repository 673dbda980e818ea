// GLib's headers use "signals" as an identifier, which Qt defines as a macro: GStreamer comes first.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "rtsp_video_server.h"

#include <varnak/device_codes.h>

#include "annexb_reader.h"
#include "scene_renderer.h"

#include <QMutex>
#include <QMutexLocker>

#include <QHostAddress>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// A camera's streams differ only in their query ("...realmonitor?channel=1&subtype=1" vs
// "...&subtype=2"), so the query is part of the mount path. The client keeps it, but then an
// aggregate request on the base URL it handed out ("...subtype=2/") no longer matches its media:
// drop that trailing "/" again.
typedef struct
{
    GstRTSPClient parent;
} SimClient;
typedef struct
{
    GstRTSPClientClass parent_class;
} SimClientClass;

G_DEFINE_TYPE(SimClient, sim_client, GST_TYPE_RTSP_CLIENT)

static gchar *sim_client_make_path_from_uri(GstRTSPClient *client, const GstRTSPUrl *uri)
{
    gchar *path = GST_RTSP_CLIENT_CLASS(sim_client_parent_class)->make_path_from_uri(client, uri);
    const size_t length = strlen(path);
    if (uri->query && uri->query[0] && length > 1 && path[length - 1] == '/')
        path[length - 1] = '\0';
    return path;
}

static void sim_client_class_init(SimClientClass *klass)
{
    GST_RTSP_CLIENT_CLASS(klass)->make_path_from_uri = sim_client_make_path_from_uri;
}

static void sim_client_init(SimClient *) {}

// Mount lookup of its own drops the query: keep it, for the same reason.
typedef struct
{
    GstRTSPMountPoints parent;
} SimMountPoints;
typedef struct
{
    GstRTSPMountPointsClass parent_class;
} SimMountPointsClass;

G_DEFINE_TYPE(SimMountPoints, sim_mount_points, GST_TYPE_RTSP_MOUNT_POINTS)

static gchar *sim_mount_points_make_path(GstRTSPMountPoints *, const GstRTSPUrl *url)
{
    if (url->query && url->query[0])
        return g_strdup_printf("%s?%s", url->abspath, url->query);
    return g_strdup(url->abspath);
}

static void sim_mount_points_class_init(SimMountPointsClass *klass)
{
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = sim_mount_points_make_path;
}

static void sim_mount_points_init(SimMountPoints *) {}

typedef struct
{
    GstRTSPServer parent;
} SimServer;
typedef struct
{
    GstRTSPServerClass parent_class;
} SimServerClass;

G_DEFINE_TYPE(SimServer, sim_server, GST_TYPE_RTSP_SERVER)

// The server's own client set-up, with our client class.
static GstRTSPClient *sim_server_create_client(GstRTSPServer *server)
{
    GstRTSPClient *client = GST_RTSP_CLIENT(g_object_new(sim_client_get_type(), nullptr));
    GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    GstRTSPThreadPool *threads = gst_rtsp_server_get_thread_pool(server);
    GstRTSPAuth *auth = gst_rtsp_server_get_auth(server);
    gst_rtsp_client_set_session_pool(client, pool);
    gst_rtsp_client_set_mount_points(client, mounts);
    gst_rtsp_client_set_content_length_limit(client, gst_rtsp_server_get_content_length_limit(server));
    gst_rtsp_client_set_auth(client, auth);
    gst_rtsp_client_set_thread_pool(client, threads);
    if (auth)
        g_object_unref(auth);
    g_object_unref(threads);
    g_object_unref(mounts);
    g_object_unref(pool);
    return client;
}

static void sim_server_class_init(SimServerClass *klass)
{
    GST_RTSP_SERVER_CLASS(klass)->create_client = sim_server_create_client;
}

static void sim_server_init(SimServer *) {}

namespace {

using steady = std::chrono::steady_clock;

struct stream_source;

// One client's pipeline: which frame comes next and when.
struct media_feed
{
    stream_source *source = nullptr;
    quint32 next = 0;
    quint32 handed = 0; // frames that reached the payloader
    GstClockTime first_pts = 0;
    steady::time_point started;
};

} // namespace

struct rtsp_video_server::impl
{
    rtsp_video_options options;
    const gimbal_state *state = nullptr;
    QVector<rtsp_mount> mounts;
    std::vector<std::unique_ptr<scene_renderer>> renderers; // one per camera stream
    std::atomic<bool> second_stream_stopped{false};
    annexb_reader file;

    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    GstRTSPServer *server = nullptr;
    guint server_source = 0;
    GSocket *listen_socket = nullptr;
    std::thread loop_thread;

    // Binds the RTSP port and serves it on the server's own context. The socket is ours, so a
    // paused server really closes its port (connections are refused, not left in a backlog).
    bool attach_listener(GError **bind_error)
    {
        listen_socket = gst_rtsp_server_create_socket(server, nullptr, bind_error);
        if (!listen_socket)
            return false;
        GSource *listener = g_socket_create_source(listen_socket, G_IO_IN, nullptr);
        g_source_set_callback(listener, reinterpret_cast<GSourceFunc>(gst_rtsp_server_io_func), g_object_ref(server),
                              g_object_unref);
        server_source = g_source_attach(listener, context);
        g_source_unref(listener);
        return true;
    }

    void detach_listener()
    {
        if (GSource *listener = server_source ? g_main_context_find_source_by_id(context, server_source) : nullptr)
            g_source_destroy(listener);
        server_source = 0;
        if (listen_socket) {
            g_socket_close(listen_socket, nullptr);
            g_object_unref(listen_socket);
            listen_socket = nullptr;
        }
    }

    QMutex stamp_mutex;
    FILE *stamp_file = nullptr;

    std::vector<std::unique_ptr<stream_source>> sources;

    void log_stamp(const QByteArray &path, quint32 frame)
    {
        const long long ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
        QMutexLocker lock(&stamp_mutex);
        if (stamp_file) {
            std::fprintf(stamp_file, "%s %u %lld\n", path.constData(), frame, ns);
            std::fflush(stamp_file);
        }
    }
};

namespace {

// What one mount serves; shared by every client pipeline of that mount.
struct stream_source
{
    rtsp_video_server::impl *server = nullptr;
    QByteArray path;
    int stream = 0;

    GstClockTime frame_duration() const
    {
        const int fps = server->options.fps;
        return fps > 0 ? GST_SECOND / fps : GST_SECOND / 30;
    }
};

void release_image(gpointer image)
{
    delete static_cast<QImage *>(image);
}

void release_bytes(gpointer bytes)
{
    delete static_cast<QByteArray *>(bytes);
}

// appsrc asks for the next frame; blocking here until the frame is due is what paces the stream.
void on_need_data(GstElement *appsrc, guint, gpointer data)
{
    auto *feed = static_cast<media_feed *>(data);
    stream_source *source = feed->source;
    const rtsp_video_options &options = source->server->options;
    const quint32 n = feed->next++;
    const GstClockTime duration = source->frame_duration();

    if (options.fps > 0) {
        if (n == 0)
            feed->started = steady::now();
        std::this_thread::sleep_until(feed->started + std::chrono::nanoseconds(n * duration));
    }

    // A thermal core that died: its sessions stay open and no picture comes any more (appsrc waits
    // for a buffer that never arrives; a flush at teardown releases it).
    if (source->stream == 1 && source->server->second_stream_stopped)
        return;

    GstBuffer *buffer = nullptr;
    if (options.loop_file.isEmpty()) {
        auto *picture = new QImage;
        source->server->renderers[size_t(source->stream)]->render(*picture, n, options.fps);
        buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), picture->bits(), size_t(picture->sizeInBytes()), 0,
                                             size_t(picture->sizeInBytes()), picture, release_image);
    } else {
        const QVector<QByteArray> &units = source->server->file.access_units();
        auto *unit = new QByteArray(units[int(n % quint32(units.size()))]);
        buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, unit->data(), size_t(unit->size()), 0,
                                             size_t(unit->size()), unit, release_bytes);
    }
    // Unpaced, appsrc stamps each frame with the moment it leaves, so the server's sinks (which wait
    // for a frame's time) send it at once.
    if (options.fps > 0) {
        GST_BUFFER_PTS(buffer) = n * duration;
        GST_BUFFER_DTS(buffer) = n * duration;
    }
    GST_BUFFER_DURATION(buffer) = duration;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

// Frames reach the payloader one buffer each, so counting them gives the frame number; with
// B-frames they come in decoding order, and the paced stream's time stamp tells the number instead.
GstPadProbeReturn on_payloader_input(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *feed = static_cast<media_feed *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    quint32 n = feed->handed++;
    const stream_source *source = feed->source;
    if (source->server->options.fps > 0 && GST_BUFFER_PTS_IS_VALID(buffer)) {
        // The encoder shifts every time stamp by the same offset; frame 0 comes out first.
        if (n == 0)
            feed->first_pts = GST_BUFFER_PTS(buffer);
        const GstClockTime since = GST_BUFFER_PTS(buffer) - feed->first_pts;
        n = quint32((since + source->frame_duration() / 2) / source->frame_duration());
    }
    source->server->log_stamp(source->path, n);
    return GST_PAD_PROBE_OK;
}

void free_feed(gpointer feed)
{
    delete static_cast<media_feed *>(feed);
}

void on_media_configure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
    auto *source = static_cast<stream_source *>(data);
    // Which path a client asked for, so a test can see the URL that reached the camera.
    std::printf("rtsp media %s\n", source->path.constData());
    std::fflush(stdout);
    GstElement *element = gst_rtsp_media_get_element(media);
    GstElement *appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(element), "src");
    auto *feed = new media_feed;
    feed->source = source;
    g_object_set_data_full(G_OBJECT(media), "sim-feed", feed, free_feed);
    g_signal_connect(appsrc, "need-data", G_CALLBACK(on_need_data), feed);
    if (source->server->options.fps <= 0)
        g_object_set(appsrc, "do-timestamp", TRUE, nullptr);

    if (source->server->stamp_file) {
        GstElement *payloader = gst_bin_get_by_name_recurse_up(GST_BIN(element), "pay0");
        GstPad *pad = gst_element_get_static_pad(payloader, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_payloader_input, feed, nullptr);
        gst_object_unref(pad);
        gst_object_unref(payloader);
    }
    gst_object_unref(appsrc);
    gst_object_unref(element);
}

// The encoder repeats SPS and PPS in-band before every key frame, as cameras do, so a client that
// records the bare payload gets a playable file. The payloader must not insert them again: it does
// so before every slice of a multi-slice key frame, which splits the picture for the receiver.
QString launch_line(const rtsp_video_options &o, int width, int height)
{
    QString video;
    if (o.loop_file.isEmpty()) {
        const int fps = o.fps > 0 ? o.fps : 30;
        QString encoder;
        if (o.codec == QLatin1String("h265")) {
            // x265 writes VPS/SPS/PPS only at the start unless told to repeat them.
            QString x265 = QStringLiteral("repeat-headers=1");
            if (o.slices > 1)
                x265 += QStringLiteral(":slices=%1").arg(o.slices);
            encoder = QStringLiteral("x265enc tune=zerolatency speed-preset=ultrafast bitrate=%1 key-int-max=%2 "
                                     "option-string=\"%3\" "
                                     "! video/x-h265,stream-format=byte-stream,alignment=au "
                                     "! rtph265pay name=pay0 pt=96 config-interval=0")
                          .arg(o.bitrate_kbps)
                          .arg(fps)
                          .arg(x265);
        } else if (o.codec == QLatin1String("mjpeg")) {
            encoder = QStringLiteral("jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
        } else {
            // Slices and B-frames go through x264's own options, which come after the zero-latency
            // tuning (that tuning turns B-frames off); a fixed B-frame pattern keeps clients comparable.
            QStringList x264;
            if (o.slices > 1)
                x264 << QStringLiteral("slices=%1").arg(o.slices);
            if (o.bframes > 0)
                x264 << QStringLiteral("bframes=%1:b-adapt=0").arg(o.bframes);
            QString extra =
                x264.isEmpty() ? QString() : QStringLiteral(" option-string=\"%1\"").arg(x264.join(':'));
            // With the zero-latency tuning's sliced threads, x264 makes one slice per thread.
            if (o.slices > 1)
                extra += QStringLiteral(" threads=%1").arg(o.slices);
            // The payloader offers the baseline profile first, which has no B-frames.
            const QString profile = o.bframes > 0 ? QStringLiteral(",profile=main") : QString();
            encoder = QStringLiteral("x264enc tune=zerolatency speed-preset=ultrafast bitrate=%1 key-int-max=%2%3 "
                                     "! video/x-h264,stream-format=byte-stream,alignment=au%4 "
                                     "! rtph264pay name=pay0 pt=96 config-interval=0")
                          .arg(o.bitrate_kbps)
                          .arg(fps)
                          .arg(extra, profile);
        }
        video = QStringLiteral("appsrc name=src is-live=true format=time "
                               "caps=video/x-raw,format=BGRx,width=%1,height=%2,framerate=%3/1 "
                               "! videoconvert ! video/x-raw,format=I420 ! %4")
                    .arg(width)
                    .arg(height)
                    .arg(fps)
                    .arg(encoder);
    } else {
        video = QStringLiteral("appsrc name=src is-live=true format=time "
                               "caps=video/x-h264,stream-format=byte-stream,alignment=au "
                               "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=0");
    }
    if (o.audio)
        video += QStringLiteral(" audiotestsrc is-live=true wave=sine freq=440 "
                                "! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1 pt=8");
    return QStringLiteral("( %1 )").arg(video);
}

// One console line per client, so a test can see connections open and close on the device side.
void on_client_closed(GstRTSPClient *client, gpointer)
{
    std::printf("rtsp client closed %p\n", static_cast<void *>(client));
    std::fflush(stdout);
}

void on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer)
{
    std::printf("rtsp client connected %p\n", static_cast<void *>(client));
    std::fflush(stdout);
    g_signal_connect(client, "closed", G_CALLBACK(on_client_closed), nullptr);
}

GstRTSPFilterResult drop_client(GstRTSPServer *, GstRTSPClient *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

gboolean clean_sessions(gpointer data)
{
    GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(static_cast<GstRTSPServer *>(data));
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
    return G_SOURCE_CONTINUE;
}

} // namespace

rtsp_video_server::rtsp_video_server(rtsp_video_options options, const gimbal_state *state)
    : d(new impl)
{
    d->options = std::move(options);
    d->state = state;
}

rtsp_video_server::~rtsp_video_server()
{
    stop();
}

QVector<rtsp_mount> rtsp_video_server::mounts_for(int camera_type, const QString &device_id)
{
    const QString relay = QStringLiteral("/0x") + device_id;
    switch (camera_type) {
    case camera_type_single:
        return {{QStringLiteral("/cam/realmonitor?channel=1&subtype=2"), 0}, {relay + QStringLiteral("/subtype=2"), 0}};
    case camera_type_dual_j7t4d:
        return {{QStringLiteral("/cam/realmonitor?channel=1&subtype=1"), 0},
                {QStringLiteral("/cam/realmonitor?channel=1&subtype=2"), 1},
                {relay + QStringLiteral("/subtype=1"), 0},
                {relay + QStringLiteral("/subtype=2"), 1}};
    case camera_type_b4700:
        return {{QStringLiteral("/live"), 0}, {relay, 0}};
    case camera_type_unknown:
        return {{QStringLiteral("/ch1/sub/av_stream"), 0}, {relay, 0}};
    case camera_type_other:
        // The station's URL ends in "?" with nothing after it: an empty query, the bare path.
        return {{QStringLiteral("/user=admin&password=&channel=1&stream=0.sdp"), 0}};
    case camera_type_hi3556:
        return {{QStringLiteral("/livestream/12"), 0}};
    case camera_type_dual_jxrm:
        return {{QStringLiteral("/cam/realmonitor?channel=1&subtype=1&proto=Private3"), 0},
                {QStringLiteral("/cam/realmonitor?channel=2&subtype=1&proto=Private3"), 1}};
    default:
        return {};
    }
}

bool rtsp_video_server::start(QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const rtsp_video_options &o = d->options;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);

    d->mounts = mounts_for(o.camera_type, o.device_id);
    if (o.refuse_second_stream)
        d->mounts.erase(std::remove_if(d->mounts.begin(), d->mounts.end(), [](const rtsp_mount &m) { return m.stream == 1; }),
                        d->mounts.end());
    if (d->mounts.isEmpty()) {
        // Camera type 0 is "not detected": a station asks for no stream, so none is served.
        std::printf("rtsp: camera type %d has no video stream\n", o.camera_type);
        std::fflush(stdout);
    }
    if (o.codec != QLatin1String("h264") && o.codec != QLatin1String("h265") && o.codec != QLatin1String("mjpeg"))
        return fail(QStringLiteral("RTSP: unknown codec %1 (h264, h265 or mjpeg)").arg(o.codec));
    if (o.bframes > 0 && o.codec != QLatin1String("h264"))
        return fail(QStringLiteral("RTSP: B-frames are only encoded in H.264"));
    if (o.loop_file.isEmpty()) {
        if (o.fps <= 0)
            return fail(QStringLiteral("RTSP: a frame rate of 0 (as fast as read) needs --loop-file"));
        if (o.width < 16 || o.height < 16 || o.width % 2 || o.height % 2)
            return fail(QStringLiteral("RTSP: resolution %1x%2 is not usable (even sizes of at least 16 needed)")
                            .arg(o.width)
                            .arg(o.height));
        const bool two_streams = std::any_of(d->mounts.begin(), d->mounts.end(), [](const rtsp_mount &m) { return m.stream == 1; });
        d->renderers.emplace_back(new scene_renderer(o.width, o.height, d->state, scene_renderer::palette::visible));
        if (two_streams) {
            if (o.infrared_width < 16 || o.infrared_height < 16 || o.infrared_width % 2 || o.infrared_height % 2
                || !(o.infrared_fov_deg > 1.0 && o.infrared_fov_deg < 170.0))
                return fail(QStringLiteral("RTSP: infrared sensor %1x%2 with a field of view of %3 degrees is not "
                                           "usable (even sizes of at least 16, 1 to 170 degrees)")
                                .arg(o.infrared_width)
                                .arg(o.infrared_height)
                                .arg(o.infrared_fov_deg));
            scene_optics infrared;
            infrared.horizontal_fov_deg = o.infrared_fov_deg;
            infrared.offset = o.infrared_offset;
            infrared.scene_width = o.width;
            infrared.scene_height = o.height;
            infrared.second_channel = true;
            d->renderers.emplace_back(new scene_renderer(o.infrared_width, o.infrared_height, d->state,
                                                         scene_renderer::palette::thermal, infrared));
        }
    } else {
        QString reason;
        if (!d->file.load(o.loop_file, &reason))
            return fail(QStringLiteral("RTSP: ") + reason);
    }
    if (!o.stamp_log.isEmpty()) {
        d->stamp_file = std::fopen(o.stamp_log.toLocal8Bit().constData(), "w");
        if (!d->stamp_file)
            return fail(QStringLiteral("RTSP: cannot write the frame stamp log %1").arg(o.stamp_log));
    }

    d->server = GST_RTSP_SERVER(g_object_new(sim_server_get_type(), nullptr));
    gst_rtsp_server_set_address(d->server, o.address.toUtf8().constData());
    gst_rtsp_server_set_service(d->server, QByteArray::number(o.port).constData());
    GstRTSPMountPoints *mount_points = GST_RTSP_MOUNT_POINTS(g_object_new(sim_mount_points_get_type(), nullptr));
    gst_rtsp_server_set_mount_points(d->server, mount_points);
    // The loop file carries its own size; the live scene's streams each have theirs.
    const QByteArray launch = launch_line(o, o.width, o.height).toUtf8();
    const QByteArray infrared_launch = launch_line(o, o.infrared_width, o.infrared_height).toUtf8();
    // Without a pool the server's RTP and RTCP sockets listen on every address of the machine; with
    // one they stay on the simulator's own address, next to its RTSP port.
    GstRTSPAddressPool *udp_ports = nullptr;
    if (o.udp_only && QHostAddress(o.address).protocol() == QAbstractSocket::IPv4Protocol
        && QHostAddress(o.address) != QHostAddress::AnyIPv4) {
        udp_ports = gst_rtsp_address_pool_new();
        const QByteArray host = o.address.toUtf8();
        gst_rtsp_address_pool_add_range(udp_ports, host.constData(), host.constData(), 20000, 60999, 0);
    }
    for (const rtsp_mount &mount : d->mounts) {
        auto source = std::make_unique<stream_source>();
        source->server = d.get();
        source->path = mount.path.toUtf8();
        source->stream = mount.stream;
        GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
        const bool infrared = mount.stream == 1 && o.loop_file.isEmpty();
        gst_rtsp_media_factory_set_launch(factory, (infrared ? infrared_launch : launch).constData());
        gst_rtsp_media_factory_set_shared(factory, FALSE);
        gst_rtsp_media_factory_set_protocols(factory, o.udp_only ? GST_RTSP_LOWER_TRANS_UDP : GST_RTSP_LOWER_TRANS_TCP);
        if (udp_ports)
            gst_rtsp_media_factory_set_address_pool(factory, udp_ports);
        g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), source.get());
        gst_rtsp_mount_points_add_factory(mount_points, source->path.constData(), factory);
        d->sources.push_back(std::move(source));
    }
    g_object_unref(mount_points);
    if (udp_ports)
        g_object_unref(udp_ports);

    g_signal_connect(d->server, "client-connected", G_CALLBACK(on_client_connected), nullptr);

    d->context = g_main_context_new();
    d->loop = g_main_loop_new(d->context, FALSE);
    GError *bind_error = nullptr;
    if (!d->attach_listener(&bind_error)) {
        const QString reason = bind_error ? QString::fromUtf8(bind_error->message) : QStringLiteral("unknown error");
        g_clear_error(&bind_error);
        g_object_unref(d->server);
        d->server = nullptr;
        g_main_loop_unref(d->loop);
        d->loop = nullptr;
        g_main_context_unref(d->context);
        d->context = nullptr;
        QString hint = QStringLiteral("choose a free port with --rtsp-port");
        if (o.port < 1024)
            hint += QStringLiteral(", or allow low ports (sysctl net.ipv4.ip_unprivileged_port_start=0, or "
                                   "setcap cap_net_bind_service=+ep on gimbal_sim)");
        return fail(QStringLiteral("gimbal_sim: cannot listen for RTSP on %1:%2: %3; %4")
                        .arg(o.address)
                        .arg(o.port)
                        .arg(reason, hint));
    }
    GSource *cleanup = g_timeout_source_new_seconds(2);
    g_source_set_callback(cleanup, clean_sessions, d->server, nullptr);
    g_source_attach(cleanup, d->context);
    g_source_unref(cleanup);
    d->loop_thread = std::thread([loop = d->loop] { g_main_loop_run(loop); });
    return true;
}

void rtsp_video_server::stop()
{
    if (!d->loop)
        return;
    gst_rtsp_server_client_filter(d->server, drop_client, nullptr);
    g_main_loop_quit(d->loop);
    d->loop_thread.join();
    d->detach_listener();
    g_main_loop_unref(d->loop);
    d->loop = nullptr;
    g_object_unref(d->server);
    d->server = nullptr;
    g_main_context_unref(d->context);
    d->context = nullptr;
    QMutexLocker lock(&d->stamp_mutex);
    if (d->stamp_file)
        std::fclose(d->stamp_file);
    d->stamp_file = nullptr;
}

void rtsp_video_server::stop_second_stream()
{
    d->second_stream_stopped = true;
}

bool rtsp_video_server::pause_serving()
{
    if (!d->loop || !d->listen_socket)
        return false;
    d->detach_listener();
    gst_rtsp_server_client_filter(d->server, drop_client, nullptr);
    return true;
}

bool rtsp_video_server::resume_serving(QString *error)
{
    if (!d->loop)
        return false;
    if (d->listen_socket)
        return true;
    GError *bind_error = nullptr;
    if (d->attach_listener(&bind_error))
        return true;
    if (error)
        *error = bind_error ? QString::fromUtf8(bind_error->message) : QStringLiteral("unknown error");
    g_clear_error(&bind_error);
    return false;
}

QStringList rtsp_video_server::urls() const
{
    QStringList list;
    for (const rtsp_mount &mount : d->mounts)
        list << QStringLiteral("rtsp://%1:%2%3").arg(d->options.address).arg(d->options.port).arg(mount.path);
    return list;
}
