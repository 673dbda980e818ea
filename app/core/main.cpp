#include "app_settings.h"
#include "global_state.h"
#include "tervane.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstring>
#include <memory>

namespace {

// Help and version are answered on the console, also on a machine without a display to open.
bool console_answer_only(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QCoreApplication> app(console_answer_only(argc, argv) ? new QCoreApplication(argc, argv)
                                                                                 : new QApplication(argc, argv));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tervane_version));

    // --help and --version exit here, before any setting is written or window is built.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ground-control station for a stabilised camera gimbal"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(*app);

    write_default_settings();
    int result = 0;
    {
        tervane window;
        window.show();
        result = app->exec();
    }
    return result;
}
