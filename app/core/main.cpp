#include "app_settings.h"
#include "connection_page.h"
#include "could_connect_widget.h"
#include "tavrin_widget.h"
#include "tervane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ground-control station for a stabilised camera gimbal."));
    parser.addHelpOption();
    const QCommandLineOption connect_option(
        QStringLiteral("connect"),
        QStringLiteral("Press \"connect\" on the page of the saved connection mode at start-up, as the operator would."));
    parser.addOption(connect_option);
    parser.process(app);

    write_default_settings();
    int result = 0;
    {
        tervane window;
        window.show();
        if (parser.isSet(connect_option)) {
            QTimer::singleShot(0, &window, [&window] {
                connection_page *page = read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt() == 2
                                            ? static_cast<connection_page *>(window.cloud_page)
                                            : window.direct_page;
                page->connect_button->click();
            });
        }
        result = app.exec();
    }
    return result;
}
