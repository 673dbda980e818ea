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

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMutex>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>

#include <tervane_version.h>

#include <cstdio>
#include <memory>

// The device simulator: stands in for the gimbal, its cameras, the video streams and the airborne
// terminal's relay side, for tests, benchmarks and the demo. Every address and port is an option.
int main(int argc, char *argv[])
{
    // QGuiApplication for the scene renderer's painting; run with QT_QPA_PLATFORM=offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gimbal_sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gimbal, camera and video simulator"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption address_option(QStringLiteral("address"),
                                            QStringLiteral("Listen address of every server (default 127.0.0.1)."),
                                            QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption device_id_option(QStringLiteral("device-id"),
                                              QStringLiteral("Airborne terminal device id (hex digits)."),
                                              QStringLiteral("id"), QStringLiteral("1234"));
    const QCommandLineOption camera_type_option(QStringLiteral("camera-type"),
                                                QStringLiteral("Simulated camera type code 0..7."),
                                                QStringLiteral("code"), QStringLiteral("1"));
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
    parser.addOptions({rtsp_port_option, resolution_option, fps_option, bitrate_option, loop_file_option,
                       audio_option, refuse_second_option, stamp_log_option, encode_option, frames_option});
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
    parser.process(app);

    gimbal_state state;

    rtsp_video_options video;
    video.address = parser.value(address_option);
    video.device_id = parser.value(device_id_option);
    video.camera_type = parser.value(camera_type_option).toInt();
    bool port_ok = false;
    const uint rtsp_port = parser.value(rtsp_port_option).toUInt(&port_ok);
    const QStringList size = parser.value(resolution_option).split(QLatin1Char('x'));
    bool width_ok = false;
    bool height_ok = false;
    if (size.size() == 2) {
        video.width = size[0].toInt(&width_ok);
        video.height = size[1].toInt(&height_ok);
    }
    if (!port_ok || rtsp_port == 0 || rtsp_port > 65535 || !width_ok || !height_ok) {
        std::fprintf(stderr, "gimbal_sim: bad --rtsp-port or --resolution (expected e.g. 8554 and 1280x720)\n");
        return 2;
    }
    video.port = quint16(rtsp_port);
    video.fps = parser.value(fps_option).toInt();
    video.bitrate_kbps = parser.value(bitrate_option).toInt();
    video.loop_file = parser.value(loop_file_option);
    video.audio = parser.isSet(audio_option);
    video.refuse_second_stream = parser.isSet(refuse_second_option);
    video.stamp_log = parser.value(stamp_log_option);

    if (parser.isSet(encode_option)) {
        const scene_renderer scene(video.width, video.height, &state);
        QString error;
        if (!video_file_encoder::encode(scene, parser.value(frames_option).toInt(), video.fps, video.bitrate_kbps,
                                        parser.value(encode_option), &error)) {
            std::fprintf(stderr, "gimbal_sim: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }

    // The gimbal: motion, command port, relay side and the state console.
    gimbal_motion motion(&state);
    const uint gimbal_port = parser.value(gimbal_port_option).toUInt(&port_ok);
    if (!port_ok || gimbal_port == 0 || gimbal_port > 65535) {
        std::fprintf(stderr, "gimbal_sim: bad --gimbal-port (expected 1..65535)\n");
        return 2;
    }
    gimbal_command_server gimbal(&state, video.camera_type);
    if (!gimbal.listen(QHostAddress(video.address), quint16(gimbal_port))) {
        std::fprintf(stderr,
                     "gimbal_sim: cannot listen for gimbal commands on %s:%u: %s (choose another --gimbal-port, "
                     "or run with the right to bind it)\n",
                     qPrintable(video.address), gimbal_port, qPrintable(gimbal.errorString()));
        return 1;
    }
    std::printf("gimbal ready %s:%u\n", qPrintable(video.address), gimbal_port);
    std::unique_ptr<relay_terminal> relay;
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
        relay = std::make_unique<relay_terminal>(&state, relay_options);
        QString relay_error;
        if (!relay->start(&relay_error)) {
            std::fprintf(stderr, "gimbal_sim: %s\n", qPrintable(relay_error));
            return 1;
        }
        std::printf("relay started %s:%u id %s\n", qPrintable(relay_options.broker_host),
                    unsigned(relay_options.broker_port), qPrintable(relay_options.device_id));
    }
    state_console console(&state);
    std::fflush(stdout);

    rtsp_video_server rtsp(video, &state);
    QString rtsp_error;
    if (!rtsp.start(&rtsp_error)) {
        std::fprintf(stderr, "%s\n", qPrintable(rtsp_error));
        return 1;
    }
    for (const QString &url : rtsp.urls())
        std::printf("rtsp ready %s\n", qPrintable(url));
    std::fflush(stdout);

    http_camera_options camera;
    camera.address = video.address;
    camera.camera_type = video.camera_type;
    camera.auth = parser.value(camera_auth_option);
    camera.delay_ms = parser.value(camera_delay_option).toInt();
    camera.silent = parser.isSet(camera_silent_option);
    camera.transfer_rate = parser.value(camera_rate_option).toLongLong();
    const uint camera_port = parser.value(camera_http_port_option).toUInt(&port_ok);
    if (!port_ok || camera_port > 65535 || !QStringList{"digest", "basic", "none"}.contains(camera.auth)) {
        std::fprintf(stderr, "gimbal_sim: bad --camera-http-port or --camera-auth (digest, basic or none)\n");
        return 2;
    }
    camera.ports = {quint16(camera_port)};
    media_store camera_media;
    camera_media.add_default_items();
    http_camera_server camera_http(&state, &camera_media);
    // Snapshots show the same scene as the video; the renderer is not shared between threads.
    scene_renderer snapshot_scene(video.width, video.height, &state);
    QMutex snapshot_lock;
    QElapsedTimer snapshot_clock;
    snapshot_clock.start();
    camera_http.set_snapshot_source([&] {
        QMutexLocker lock(&snapshot_lock);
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
    std::fflush(stdout);
    return app.exec();
}
