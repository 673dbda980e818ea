#include "app_settings.h"
#include "tervane.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    write_default_settings();
    int result = 0;
    {
        tervane window;
        window.show();
        result = app.exec();
    }
    return result;
}
