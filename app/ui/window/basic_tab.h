#pragma once

#include <QTabWidget>

// Tab widget that lets the live picture show through: the whole widget is covered with translucent
// black. Base of the camera attribute panels.
class basic_tab : public QTabWidget
{
    Q_OBJECT

public:
    explicit basic_tab(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
