#include "app_settings.h"
#include "global_state.h"
#include "resource_locator.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    write_default_settings();

    // Stand-in until the main window lands: shows the version and applies the style sheet.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("RUV"));
    app.setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
    auto *label = new QLabel(QStringLiteral("tervane %1").arg(QLatin1String(tervane_version)), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(886, 732);
    window.show();
    return app.exec();
}
