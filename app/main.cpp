#include "app_settings.h"
#include "connection_page.h"
#include "could_connect_widget.h"
#include "gui_gap_probe.h"
#include "log_file.h"
#include "tavrin_widget.h"
#include "tervane.h"

#include <tervane_version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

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
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVANE_VERSION));

    // --help and --version exit here, before any setting is written or window is built.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ground-control station for a stabilised camera gimbal"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption connect_option(
        QStringLiteral("connect"),
        QStringLiteral("Press \"connect\" on the page of the saved connection mode at start-up, as the operator would."));
    parser.addOption(connect_option);
    parser.process(*app);

    write_default_settings();
    // The day's log file, from here until the window has gone.
    const log_file log(log_file::default_folder());
    qInfo("tervane %s started; log files in %s", TERVANE_VERSION, qUtf8Printable(log.folder()));
    int result = 0;
    {
        tervane window;
        window.show();
        // Soak runs watch how long the window goes without answering.
        const std::unique_ptr<gui_gap_probe> gap_probe(gui_gap_probe::from_environment(nullptr));
        if (parser.isSet(connect_option)) {
            QTimer::singleShot(0, &window, [&window] {
                connection_page *page = read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt() == 2
                                            ? static_cast<connection_page *>(window.cloud_page)
                                            : window.direct_page;
                page->connect_button->click();
            });
        }
        result = app->exec();
    }
    return result;
}
