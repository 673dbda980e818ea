#pragma once

#include <QWidget>

// "IP Config" page; device discovery and re-addressing come with the IP configuration page.
class ip_config_widget : public QWidget
{
    Q_OBJECT

public:
    explicit ip_config_widget(QWidget *parent = nullptr);
};
