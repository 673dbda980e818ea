#include "app_settings.h"
#include "global_state.h"
#include "tervane.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tervane_version));

    // --help and --version answer and exit before any setting is written or window is built.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ground-control station for a stabilised camera gimbal"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    write_default_settings();
    int result = 0;
    {
        tervane window;
        window.show();
        result = app.exec();
    }
    return result;
}
