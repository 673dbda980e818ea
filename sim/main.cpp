/*
 * Simulates the gimbal's devices in one process. It reads and checks the command-line options,
 * then either runs only the LAN discovery responders, or writes an encoded scene file and exits,
 * or starts the gimbal command port, the optional relay side, the state console, the RTSP video,
 * the camera HTTP server and the optional upload platform. All of them share one gimbal_state, so
 * the gimbal protocol, the video picture, the snapshots and the camera pages describe the same
 * device. Bad option values end the process with exit code 2, a server that cannot start with code
 * 1. The console's fault commands are installed as two chained handlers, the later one falling
 * back to the earlier.
 */
#include "gimbal_command_server.h"
#include "gimbal_motion.h"
#include "gimbal_state.h"
#include "relay_terminal.h"
#include "state_console.h"
#include "rtsp_video_server.h"
#include "scene_renderer.h"
#include "video_file_encoder.h"
#include "http_camera_server.h"
#include "media_store.h"
#include "discovery_responder.h"
#include "platform_server.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMutex>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>

#include <tervane_version.h>

#include <algorithm>
#include <cstdio>
#include <memory>

// The device simulator: stands in for the gimbal, its cameras, the video streams and the airborne
// terminal's relay side, for tests, benchmarks and the demo. Every address and port is an option.
int main(int argc, char *argv[])
{
    // QGuiApplication for the scene renderer's painting; run with QT_QPA_PLATFORM=offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen when the application object is built, so the environment
    // variable above must be set before this line. A value the caller already set is kept.
    QGuiApplication app(argc, argv);
    // Name and version feed the text that addVersionOption prints for --version.
    QCoreApplication::setApplicationName(QStringLiteral("gimbal_sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVANE_VERSION));

    // Every option is registered before parser.process(app), and nothing reads a value before that
    // call. Options with a default return that text when not given; the values are converted and
    // checked only where they are used further down.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gimbal, camera and video simulator"));
    parser.addHelpOption();
    parser.addVersionOption();
    // One address serves all listeners: discovery excepted, the gimbal port, RTSP, camera HTTP and
    // platform all take it from video.address.
    const QCommandLineOption address_option(QStringLiteral("address"),
                                            QStringLiteral("Listen address of every server (default 127.0.0.1)."),
                                            QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption device_id_option(QStringLiteral("device-id"),
                                              QStringLiteral("Airborne terminal device id (hex digits)."),
                                              QStringLiteral("id"), QStringLiteral("1234"));
    const QCommandLineOption camera_type_option(QStringLiteral("camera-type"),
                                                QStringLiteral("Simulated camera type code 0..7."),
                                                QStringLiteral("code"), QStringLiteral("1"));
    // The order of addOptions calls does not matter for parsing; the groups only keep related
    // options together.
    parser.addOptions({address_option, device_id_option, camera_type_option});
    // Video
    const QCommandLineOption rtsp_port_option(QStringLiteral("rtsp-port"), QStringLiteral("RTSP port (default 554)."),
                                              QStringLiteral("port"), QStringLiteral("554"));
    const QCommandLineOption resolution_option(QStringLiteral("resolution"),
                                               QStringLiteral("Picture size WxH (default 1280x720)."),
                                               QStringLiteral("WxH"), QStringLiteral("1280x720"));
    const QCommandLineOption fps_option(QStringLiteral("fps"),
                                        QStringLiteral("Frames per second (default 30; 0 with --loop-file: as fast "
                                                       "as the client reads)."),
                                        QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption bitrate_option(QStringLiteral("bitrate"), QStringLiteral("H.264 bit rate in kbit/s."),
                                            QStringLiteral("kbps"), QStringLiteral("4000"));
    const QCommandLineOption loop_file_option(QStringLiteral("loop-file"),
                                              QStringLiteral("Serve this H.264 Annex-B file in a loop instead of "
                                                             "the live scene."),
                                              QStringLiteral("file"));
    const QCommandLineOption audio_option(QStringLiteral("audio"), QStringLiteral("Add a G.711 audio track."));
    const QCommandLineOption refuse_second_option(QStringLiteral("refuse-second-stream"),
                                                  QStringLiteral("Dual camera whose second stream is refused."));
    const QCommandLineOption stamp_log_option(QStringLiteral("stamp-log"),
                                              QStringLiteral("Write '<path> <frame> <steady ns>' for every frame "
                                                             "handed to the RTSP payloader."),
                                              QStringLiteral("file"));
    const QCommandLineOption encode_option(QStringLiteral("encode-to"),
                                           QStringLiteral("Encode --frames frames of the scene to this H.264 file "
                                                          "and exit."),
                                           QStringLiteral("file"));
    const QCommandLineOption frames_option(QStringLiteral("frames"), QStringLiteral("Frame count for --encode-to."),
                                           QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption codec_option(QStringLiteral("codec"),
                                          QStringLiteral("Live stream encoding: h264 (default), h265 or mjpeg."),
                                          QStringLiteral("name"), QStringLiteral("h264"));
    const QCommandLineOption slices_option(QStringLiteral("slices"),
                                           QStringLiteral("H.264/H.265 slices per picture (default: encoder's)."),
                                           QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption bframes_option(QStringLiteral("bframes"),
                                            QStringLiteral("H.264 B-frames between references, live or --encode-to (default 0)."),
                                            QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption ir_resolution_option(QStringLiteral("ir-resolution"),
                                                  QStringLiteral("Dual cameras: infrared picture size WxH (default "
                                                                 "640x512)."),
                                                  QStringLiteral("WxH"), QStringLiteral("640x512"));
    const QCommandLineOption ir_fov_option(QStringLiteral("ir-fov"),
                                           QStringLiteral("Dual cameras: infrared horizontal field of view in degrees "
                                                          "at zoom 1 (default 55; the visible sees 60)."),
                                           QStringLiteral("deg"), QStringLiteral("55"));
    const QCommandLineOption ir_offset_option(QStringLiteral("ir-offset"),
                                              QStringLiteral("Dual cameras: infrared boresight offset in its pixels "
                                                             "(default 14,-10)."),
                                              QStringLiteral("dx,dy"), QStringLiteral("14,-10"));
    parser.addOptions({ir_resolution_option, ir_fov_option, ir_offset_option});
    parser.addOptions({rtsp_port_option, resolution_option, fps_option, bitrate_option, loop_file_option,
                       audio_option, refuse_second_option, stamp_log_option, encode_option, frames_option,
                       codec_option, slices_option, bframes_option});
    // Gimbal command port and the airborne terminal's relay side
    const QCommandLineOption gimbal_port_option(QStringLiteral("gimbal-port"),
                                                QStringLiteral("Gimbal command port (TCP, default 2000)."),
                                                QStringLiteral("port"), QStringLiteral("2000"));
    const QCommandLineOption broker_host_option(QStringLiteral("broker-host"),
                                                QStringLiteral("MQTT broker of the cloud relay; without it the "
                                                               "relay side stays off."),
                                                QStringLiteral("ip"));
    const QCommandLineOption broker_port_option(QStringLiteral("broker-port"),
                                                QStringLiteral("MQTT broker port (default 1883)."),
                                                QStringLiteral("port"), QStringLiteral("1883"));
    const QCommandLineOption track_option(QStringLiteral("track"),
                                          QStringLiteral("Flight path for the position records: "
                                                         "'lat,lon,alt;lat,lon,alt;...' flown in a loop."),
                                          QStringLiteral("points"));
    const QCommandLineOption track_speed_option(QStringLiteral("track-speed"),
                                                QStringLiteral("Speed along the flight path in m/s (default 10)."),
                                                QStringLiteral("m/s"), QStringLiteral("10"));
    const QCommandLineOption objects_option(QStringLiteral("objects"),
                                            QStringLiteral("Recognised-object text published on 5gtest, e.g. "
                                                           "'(10,20,110,220,person)'; empty for none."),
                                            QStringLiteral("text"));
    parser.addOptions({gimbal_port_option, broker_host_option, broker_port_option, track_option, track_speed_option,
                       objects_option});
    // Camera HTTP (CGI, B4700 commands, snapshots, stored files)
    const QCommandLineOption camera_http_port_option(QStringLiteral("camera-http-port"),
                                                     QStringLiteral("Camera HTTP port (default 80, 0: off)."),
                                                     QStringLiteral("port"), QStringLiteral("80"));
    const QCommandLineOption camera_auth_option(QStringLiteral("camera-auth"),
                                                QStringLiteral("Camera login: digest (default), basic or none."),
                                                QStringLiteral("kind"), QStringLiteral("digest"));
    const QCommandLineOption camera_delay_option(QStringLiteral("camera-delay"),
                                                 QStringLiteral("Slow camera: answer every request this many ms "
                                                                "late."),
                                                 QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption camera_silent_option(QStringLiteral("camera-silent"),
                                                  QStringLiteral("Camera that accepts requests and never answers."));
    const QCommandLineOption camera_rate_option(QStringLiteral("camera-rate"),
                                                QStringLiteral("Stored-file download speed in bytes/s (default "
                                                               "unlimited)."),
                                                QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOptions({camera_http_port_option, camera_auth_option, camera_delay_option, camera_silent_option,
                       camera_rate_option});
    // LAN discovery: network cameras (multicast JSON) and CH9121 boards (broadcast records)
    const QCommandLineOption discovery_cameras_option(QStringLiteral("discovery-cameras"),
                                                      QStringLiteral("Answer camera searches as this many network "
                                                                     "cameras (default 0)."),
                                                      QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption discovery_boards_option(QStringLiteral("discovery-boards"),
                                                     QStringLiteral("Answer board searches as this many CH9121 boards "
                                                                    "(default 0)."),
                                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption discovery_duplicate_option(QStringLiteral("discovery-duplicate"),
                                                        QStringLiteral("Answer every search twice."));
    const QCommandLineOption discovery_save_option(QStringLiteral("discovery-save"),
                                                   QStringLiteral("Cameras answer a new address with ok (default), "
                                                                  "fail or silent."),
                                                   QStringLiteral("answer"), QStringLiteral("ok"));
    const QCommandLineOption discovery_only_option(QStringLiteral("discovery-only"),
                                                   QStringLiteral("Run only the discovery responders (for a network "
                                                                  "namespace of their own)."));
    parser.addOptions({discovery_cameras_option, discovery_boards_option, discovery_duplicate_option,
                       discovery_save_option, discovery_only_option});
    // Video-management platform that photos are uploaded to
    const QCommandLineOption platform_port_option(QStringLiteral("platform-port"),
                                                  QStringLiteral("Upload platform port (default 0: off)."),
                                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption platform_store_option(QStringLiteral("platform-store"),
                                                   QStringLiteral("Folder for the files uploaded to the platform."),
                                                   QStringLiteral("dir"), QStringLiteral("platform-store"));
    const QCommandLineOption platform_refuse_option(QStringLiteral("platform-refuse-uploads"),
                                                    QStringLiteral("The platform refuses every upload stream."));
    parser.addOptions({platform_port_option, platform_store_option, platform_refuse_option});
    // RTSP server that offers RTP only over UDP (and refuses it on the RTSP connection)
    const QCommandLineOption rtsp_udp_only_option(QStringLiteral("rtsp-udp-only"),
                                                  QStringLiteral("Send RTP only over UDP: a request for RTP on the "
                                                                 "RTSP connection (TCP) is refused with 461."));
    parser.addOption(rtsp_udp_only_option);
    const QCommandLineOption damaged_snapshot_option(QStringLiteral("camera-snapshot-damaged"),
                                                     QStringLiteral("Snapshots start with two zero bytes instead of a "
                                                                    "JPEG start marker."));
    parser.addOption(damaged_snapshot_option);
    // Hostile peers and refused files, for tests of the station's bounds on what a peer sends.
    const QCommandLineOption camera_hostile_option(
        QStringLiteral("camera-hostile"),
        QStringLiteral("Camera answers that never end (endless), announce 8 GiB (huge) or come a byte a second "
                       "(slow); default off."),
        QStringLiteral("mode"), QStringLiteral("off"));
    const QCommandLineOption camera_hostile_on_option(
        QStringLiteral("camera-hostile-on"),
        QStringLiteral("Only this request is hostile: 'path' or 'path?action=name' (default every request)."),
        QStringLiteral("key"));
    const QCommandLineOption platform_hostile_option(QStringLiteral("platform-hostile"),
                                                     QStringLiteral("Platform answers like --camera-hostile."),
                                                     QStringLiteral("mode"), QStringLiteral("off"));
    const QCommandLineOption refuse_file_option(QStringLiteral("refuse-file"),
                                                QStringLiteral("Stored files of this name break off half-way."),
                                                QStringLiteral("name"));
    parser.addOptions({camera_hostile_option, camera_hostile_on_option, platform_hostile_option, refuse_file_option});
    // QCommandLineParser::process handles --help and --version itself and ends the process on an
    // unknown option or a missing value, so everything below sees only known options.
    parser.process(app);

    // Discovery uses fixed ports and multicast/broadcast: run it only where asked, inside a test's own
    // network namespace.
    std::unique_ptr<discovery_responder> discovery;
    {
        // Discovery is checked and started before anything else, because --discovery-only must
        // return before any other server is built. toInt gives 0 for text that is no number, so
        // "--discovery-cameras abc" means no camera responders rather than an error.
        discovery_options options;
        options.cameras = parser.value(discovery_cameras_option).toInt();
        options.boards = parser.value(discovery_boards_option).toInt();
        options.duplicate = parser.isSet(discovery_duplicate_option);
        options.save = parser.value(discovery_save_option);
        if (options.cameras < 0 || options.cameras > 200 || options.boards < 0 || options.boards > 200
            || !QStringList{"ok", "fail", "silent"}.contains(options.save)) {
            std::fprintf(stderr, "gimbal_sim: bad --discovery-cameras, --discovery-boards (0..200) or "
                                 "--discovery-save (ok, fail or silent)\n");
            return 2;
        }
        // The responder exists only when at least one camera or board is asked for. The unique_ptr
        // is declared outside this block, so a responder started here stays alive through either
        // app.exec() below.
        if (options.cameras > 0 || options.boards > 0) {
            discovery = std::make_unique<discovery_responder>(options);
            QString error;
            if (!discovery->start(&error)) {
                std::fprintf(stderr, "gimbal_sim: %s\n", qPrintable(error));
                return 1;
            }
            // Ready lines go to stdout and are flushed at once, so a process reading the output
            // sees each one as soon as that part is listening rather than when the buffer fills.
            std::printf("discovery ready cameras %d boards %d\n", options.cameras, options.boards);
            std::fflush(stdout);
        }
        // With --discovery-only the event loop runs here and nothing below is built. When both
        // counts are 0, the loop runs with no server at all.
        if (parser.isSet(discovery_only_option))
            return app.exec();
    }

    // Declared before every component that takes its address, so it is destroyed after all of them
    // when main returns.
    gimbal_state state;

    rtsp_video_options video;
    video.address = parser.value(address_option);
    video.device_id = parser.value(device_id_option);
    video.camera_type = parser.value(camera_type_option).toInt();
    bool port_ok = false;
    // The port must be 1..65535; only after that check is it narrowed to quint16 at the assignment
    // below, so a value like 70000 is rejected, not wrapped.
    const uint rtsp_port = parser.value(rtsp_port_option).toUInt(&port_ok);
    const QStringList size = parser.value(resolution_option).split(QLatin1Char('x'));
    bool width_ok = false;
    bool height_ok = false;
    // "1280x720" splits into "1280" and "720". A text with no 'x', or with two of them, leaves
    // both flags false and ends with exit code 2.
    if (size.size() == 2) {
        video.width = size[0].toInt(&width_ok);
        video.height = size[1].toInt(&height_ok);
    }
    if (!port_ok || rtsp_port == 0 || rtsp_port > 65535 || !width_ok || !height_ok) {
        std::fprintf(stderr, "gimbal_sim: bad --rtsp-port or --resolution (expected e.g. 8554 and 1280x720)\n");
        return 2;
    }
    video.port = quint16(rtsp_port);
    // These numbers are passed on without range checks; text that is no number becomes 0.
    video.fps = parser.value(fps_option).toInt();
    video.bitrate_kbps = parser.value(bitrate_option).toInt();
    video.loop_file = parser.value(loop_file_option);
    video.audio = parser.isSet(audio_option);
    video.refuse_second_stream = parser.isSet(refuse_second_option);
    video.stamp_log = parser.value(stamp_log_option);
    video.codec = parser.value(codec_option);
    video.slices = parser.value(slices_option).toInt();
    video.bframes = parser.value(bframes_option).toInt();
    video.udp_only = parser.isSet(rtsp_udp_only_option);
    {
        const QStringList ir_size = parser.value(ir_resolution_option).split(QLatin1Char('x'));
        const QStringList ir_offset = parser.value(ir_offset_option).split(QLatin1Char(','));
        // One flag per converted number; all five must be true. The flags for size and offset stay
        // false unless the text has exactly two parts, so "640x512x1" or "14" is rejected.
        bool ok[5] = {false, false, false, false, false};
        if (ir_size.size() == 2) {
            video.infrared_width = ir_size[0].toInt(&ok[0]);
            video.infrared_height = ir_size[1].toInt(&ok[1]);
        }
        video.infrared_fov_deg = parser.value(ir_fov_option).toDouble(&ok[2]);
        if (ir_offset.size() == 2)
            video.infrared_offset = QPointF(ir_offset[0].toDouble(&ok[3]), ir_offset[1].toDouble(&ok[4]));
        if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) {
            std::fprintf(stderr, "gimbal_sim: bad --ir-resolution, --ir-fov or --ir-offset (expected e.g. 640x512, "
                                 "55 and 14,-10)\n");
            return 2;
        }
        // The camera counts as dual when any mount of its type carries stream 1. Infrared geometry
        // goes into the shared state only for a live scene; with --loop-file the state keeps its
        // own values.
        const QVector<rtsp_mount> mounts = rtsp_video_server::mounts_for(video.camera_type, video.device_id);
        const bool dual = std::any_of(mounts.cbegin(), mounts.cend(), [](const rtsp_mount &m) { return m.stream == 1; });
        if (dual && video.loop_file.isEmpty()) {
            state.update([&](gimbal_snapshot &s) {
                s.ir_width = video.infrared_width;
                s.ir_height = video.infrared_height;
                s.ir_fov_deg = video.infrared_fov_deg;
                s.ir_offset = video.infrared_offset;
                // Infrared pixels per degree over visible pixels per degree, with the visible
                // camera seeing 60 degrees. With the defaults: 640/55 ≈ 11.64 and 1280/60 ≈ 21.33,
                // giving a scale of about 0.545.
                s.ir_scale = (video.infrared_width / video.infrared_fov_deg) / (video.width / 60.0);
            });
        }
    }

    // Encode mode returns before any server or gimbal_motion is built, so nothing shown here moves
    // the gimbal while the frames are rendered. The frame count is converted without a check.
    if (parser.isSet(encode_option)) {
        const scene_renderer scene(video.width, video.height, &state);
        QString error;
        if (!video_file_encoder::encode(scene, parser.value(frames_option).toInt(), video.fps, video.bitrate_kbps,
                                        parser.value(encode_option), &error, video.bframes)) {
            std::fprintf(stderr, "gimbal_sim: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }

    // The gimbal: motion, command port, relay side and the state console.
    gimbal_motion motion(&state);
    // port_ok is reused from the RTSP check; toUInt resets it on every call.
    const uint gimbal_port = parser.value(gimbal_port_option).toUInt(&port_ok);
    if (!port_ok || gimbal_port == 0 || gimbal_port > 65535) {
        std::fprintf(stderr, "gimbal_sim: bad --gimbal-port (expected 1..65535)\n");
        return 2;
    }
    // The command server gets the camera-type code too. A failed listen ends the process before
    // any video or camera page is started.
    gimbal_command_server gimbal(&state, video.camera_type);
    if (!gimbal.listen(QHostAddress(video.address), quint16(gimbal_port))) {
        std::fprintf(stderr,
                     "gimbal_sim: cannot listen for gimbal commands on %s:%u: %s (choose another --gimbal-port, "
                     "or run with the right to bind it)\n",
                     qPrintable(video.address), gimbal_port, qPrintable(gimbal.errorString()));
        return 1;
    }
    // Not flushed here: the flush after the console is built pushes out this line and the relay
    // line together.
    std::printf("gimbal ready %s:%u\n", qPrintable(video.address), gimbal_port);
    std::unique_ptr<relay_terminal> relay;
    // The relay side runs only when a broker host is given. The track is parsed only when --track
    // is set, but its speed is always applied, 10 m/s by default.
    if (parser.isSet(broker_host_option)) {
        relay_terminal_options relay_options;
        relay_options.broker_host = parser.value(broker_host_option);
        relay_options.broker_port = quint16(parser.value(broker_port_option).toUInt());
        relay_options.device_id = video.device_id;
        relay_options.camera_type = video.camera_type;
        if (parser.isSet(track_option) && !relay_options.track.parse(parser.value(track_option))) {
            std::fprintf(stderr, "gimbal_sim: bad --track (expected 'lat,lon,alt;lat,lon,alt;...')\n");
            return 2;
        }
        relay_options.track.set_speed(parser.value(track_speed_option).toDouble());
        if (parser.isSet(objects_option))
            relay_options.objects_text = parser.value(objects_option);
        // The relay reads the shared state for what it publishes; a failed start ends the process
        // with code 1.
        relay = std::make_unique<relay_terminal>(&state, relay_options);
        QString relay_error;
        if (!relay->start(&relay_error)) {
            std::fprintf(stderr, "gimbal_sim: %s\n", qPrintable(relay_error));
            return 1;
        }
        std::printf("relay started %s:%u id %s\n", qPrintable(relay_options.broker_host),
                    unsigned(relay_options.broker_port), qPrintable(relay_options.device_id));
    }
    // The console is built before RTSP and camera HTTP but gets its command handlers only after
    // they exist, since the handlers refer to them.
    state_console console(&state);
    std::fflush(stdout);

    rtsp_video_server rtsp(video, &state);
    QString rtsp_error;
    // The error text comes from the RTSP server itself, so it is printed without the program
    // prefix used elsewhere.
    if (!rtsp.start(&rtsp_error)) {
        std::fprintf(stderr, "%s\n", qPrintable(rtsp_error));
        return 1;
    }
    if (video.udp_only)
        std::printf("rtsp transport: udp only (tcp refused)\n");
    // One line per served URL, so a dual camera prints more than one.
    for (const QString &url : rtsp.urls())
        std::printf("rtsp ready %s\n", qPrintable(url));
    std::fflush(stdout);

    // The camera shares address and camera-type code with the video, so its identity pages match
    // the streams offered.
    http_camera_options camera;
    camera.address = video.address;
    camera.camera_type = video.camera_type;
    camera.auth = parser.value(camera_auth_option);
    camera.delay_ms = parser.value(camera_delay_option).toInt();
    camera.silent = parser.isSet(camera_silent_option);
    camera.transfer_rate = parser.value(camera_rate_option).toLongLong();
    const uint camera_port = parser.value(camera_http_port_option).toUInt(&port_ok);
    // Unlike the RTSP and gimbal ports, 0 is accepted here and means the camera HTTP server is not
    // started.
    if (!port_ok || camera_port > 65535 || !QStringList{"digest", "basic", "none"}.contains(camera.auth)) {
        std::fprintf(stderr, "gimbal_sim: bad --camera-http-port or --camera-auth (digest, basic or none)\n");
        return 2;
    }
    // Only one port is ever given from the command line, although the options allow several.
    camera.ports = {quint16(camera_port)};
    // Passing this store keeps the server from making its own sample store; the items come from
    // add_default_items. Declared before camera_http, so it outlives the server.
    media_store camera_media;
    camera_media.add_default_items();
    http_camera_server camera_http(&state, &camera_media);
    // Snapshots show the same scene as the video; the renderer is not shared between threads.
    scene_renderer snapshot_scene(video.width, video.height, &state);
    // Snapshot requests run on the HTTP server's threads; this lock lets only one of them render
    // at a time.
    QMutex snapshot_lock;
    QElapsedTimer snapshot_clock;
    snapshot_clock.start();
    // Set before start, so the very first snapshot already follows the flag.
    camera_http.set_damaged_snapshots(parser.isSet(damaged_snapshot_option));
    camera_http.set_snapshot_source([&] {
        QMutexLocker lock(&snapshot_lock);
        // The frame number is derived from wall time at 30 frames per second: after 2500 ms it is
        // 2500*30/1000 = 75, so snapshots match the timing of the moving scene.
        return snapshot_scene.render(quint32(snapshot_clock.elapsed() * 30 / 1000), 30.0);
    });
    // Port 80 needs the right to bind it; without the camera pages the gimbal and the video still serve.
    if (camera_port == 0)
        std::printf("camera http off\n");
    else if (!camera_http.start(camera))
        std::fprintf(stderr, "gimbal_sim: camera HTTP off: %s (choose another --camera-http-port, or run with the "
                             "right to bind it)\n",
                     qPrintable(camera_http.error_text()));
    else
        std::printf("camera http ready %s:%u\n", qPrintable(camera.address), camera_port);
    // Flushed whether the camera server started, stayed off or failed, so the camera line appears
    // with the others.
    std::fflush(stdout);

    // Fault controls for soak runs: each command answers one line once the fault is in effect.
    console.set_command_handler([&](const QByteArray &line) -> QString {
        // Lines must match exactly, including spaces. A line that matches none of these returns an
        // empty string, which the later handler treats as unknown.
        if (line == "gimbal close") {
            gimbal.close_port();
            return QStringLiteral("gimbal closed");
        }
        if (line == "gimbal open")
            return gimbal.reopen() ? QStringLiteral("gimbal open")
                                   : QStringLiteral("gimbal open failed: ") + gimbal.errorString();
        if (line == "rtsp stop")
            return rtsp.pause_serving() ? QStringLiteral("rtsp stopped") : QStringLiteral("rtsp stop failed");
        if (line == "rtsp start") {
            QString reason;
            return rtsp.resume_serving(&reason) ? QStringLiteral("rtsp started")
                                                : QStringLiteral("rtsp start failed: ") + reason;
        }
        if (line == "second stream stop") {
            rtsp.stop_second_stream();
            return QStringLiteral("second stream stopped");
        }
        if (line == "camera silent on" || line == "camera silent off") {
            // The line is one of the two texts above, so its ending alone picks on or off; the
            // line itself is echoed as the confirmation.
            camera_http.set_silent(line.endsWith("on"));
            return QString::fromLatin1(line);
        }
        // Empty string: not one of these commands.
        return QString();
    });

    // Built even when its port is 0, because set_hostile below is called on it in every case.
    platform_server platform;
    const uint platform_port = parser.value(platform_port_option).toUInt(&port_ok);
    // 0 is valid and leaves the platform off; only a non-number or a value above 65535 is
    // rejected.
    if (!port_ok || platform_port > 65535) {
        std::fprintf(stderr, "gimbal_sim: bad --platform-port (expected 0..65535)\n");
        return 2;
    }
    if (platform_port != 0) {
        platform_options platform_setup;
        platform_setup.address = video.address;
        platform_setup.port = quint16(platform_port);
        platform_setup.store_dir = parser.value(platform_store_option);
        // Set before start so the first upload stream already sees it. A failed start is reported
        // but does not end the process.
        platform.set_refuse_streams(parser.isSet(platform_refuse_option));
        if (platform.start(platform_setup))
            std::printf("platform ready %s:%u\n", qPrintable(video.address), platform_port);
        else
            std::fprintf(stderr, "gimbal_sim: platform off: %s\n", qPrintable(platform.error_text()));
        std::fflush(stdout);
    }

    // Hostile peers and refused files: from the command line, and as console commands
    // "camera hostile MODE [KEY]", "platform hostile MODE", "camera refuse-file [NAME]".
    {
        // This check comes after all servers have started and printed their ready lines, so a bad
        // mode still ends the process with code 2, but only after those lines appear.
        hostile_answer::mode camera_hostile = hostile_answer::off;
        hostile_answer::mode platform_hostile = hostile_answer::off;
        if (!hostile_answer::parse(parser.value(camera_hostile_option), &camera_hostile)
            || !hostile_answer::parse(parser.value(platform_hostile_option), &platform_hostile)) {
            std::fprintf(stderr, "gimbal_sim: bad --camera-hostile or --platform-hostile (off, endless, huge or slow)\n");
            return 2;
        }
        // An option without a default reads as an empty string when not given, which means every
        // request for the hostile key and no refused file.
        camera_http.set_hostile(camera_hostile, parser.value(camera_hostile_on_option));
        platform.set_hostile(platform_hostile);
        camera_http.set_refused_file(parser.value(refuse_file_option));
        // This replaces the first handler. The init capture takes the handler in use at this
        // moment, so any line not matched here is passed on to the gimbal, RTSP and camera-silent
        // commands.
        console.set_command_handler([&, earlier = console.command_handler_in_use()](const QByteArray &line) -> QString {
            // Empty parts are skipped, so extra spaces do not matter: "camera  hostile slow
            // /cgi-bin/snapshot.cgi" gives four words.
            const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            hostile_answer::mode mode = hostile_answer::off;
            if (words.size() >= 3 && words.size() <= 4 && words[0] == QLatin1String("camera")
                && words[1] == QLatin1String("hostile") && hostile_answer::parse(words[2], &mode)) {
                // With three words, words.value(3) is empty, so "camera hostile MODE" makes every
                // request hostile again.
                camera_http.set_hostile(mode, words.value(3));
                return QString::fromUtf8(line);
            }
            // The platform takes no key, so exactly three words are accepted.
            if (words.size() == 3 && words[0] == QLatin1String("platform") && words[1] == QLatin1String("hostile")
                && hostile_answer::parse(words[2], &mode)) {
                platform.set_hostile(mode);
                return QString::fromUtf8(line);
            }
            if (words.size() >= 2 && words.size() <= 3 && words[0] == QLatin1String("camera")
                && words[1] == QLatin1String("refuse-file")) {
                // "camera refuse-file" with no name sets an empty name, which refuses no file.
                camera_http.set_refused_file(words.value(2));
                return QString::fromUtf8(line);
            }
            // A mode word that does not parse, such as "camera hostile fast", matches nothing here
            // and ends up in the earlier handler, which returns an empty string.
            return earlier ? earlier(line) : QString();
        });
    }
    // After the event loop ends, the locals are destroyed in reverse order of declaration, so the
    // shared state goes last.
    return app.exec();
}
