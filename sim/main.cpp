#include <QCommandLineParser>
#include <QCoreApplication>

// The device simulator: stands in for the gimbal, its cameras, the video streams and the airborne
// terminal's relay side, for tests, benchmarks and the demo. Every address and port is an option.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gimbal_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gimbal, camera and video simulator"));
    parser.addHelpOption();
    parser.process(app);
    return app.exec();
}
