#include "gimbal_state.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

// The device simulator: stands in for the gimbal, its cameras, the video streams and the airborne
// terminal's relay side, for tests, benchmarks and the demo. Every address and port is an option.
int main(int argc, char *argv[])
{
    // QGuiApplication for the scene renderer's painting; run with QT_QPA_PLATFORM=offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gimbal_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gimbal, camera and video simulator"));
    parser.addHelpOption();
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
    parser.process(app);

    gimbal_state state;
    return app.exec();
}
