#include "upload_dialog.h"

upload_dialog::upload_dialog(QWidget *parent)
    : QWidget(parent)
{
}
