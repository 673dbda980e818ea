/*
 * Builds the IP Config page as a bare widget owned by its parent.
 */
#include "ip_config_widget.h"

ip_config_widget::ip_config_widget(QWidget *parent)
    : QWidget(parent)
{
}
