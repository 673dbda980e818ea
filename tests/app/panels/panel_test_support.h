#pragma once

#include "resource_locator.h"
#include "scene_renderer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTranslator>
#include <QWidget>

// Screenshots of the panels as the operator sees them: the program's own style sheets and a frame of
// the simulator's scene under the panel, in English or Chinese.
namespace panel_test {

inline QString artefact(const QString &name)
{
    const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

inline void use_program_style()
{
    qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
}

// Installs (chinese) or removes the program's translation; the caller then retranslates.
inline bool set_language(QTranslator &translator, bool chinese)
{
    QCoreApplication::removeTranslator(&translator);
    if (!chinese)
        return true;
    if (!translator.load(QStringLiteral(TERVANE_BINARY_DIR "/app/tervane_zh.qm")))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

// Stand-in for the live view: its style sheet and a full-size frame of the simulated scene.
struct live_picture
{
    explicit live_picture(const QSize &size)
    {
        host.resize(size);
        host.setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/realtimeview.qss")));
        picture = new QLabel(&host);
        picture->setGeometry(QRect(QPoint(0, 0), size));
        const scene_renderer scene(size.width(), size.height());
        picture->setPixmap(QPixmap::fromImage(scene.render(90, 30.0)));
    }

    QWidget host;
    QLabel *picture = nullptr;
};

} // namespace panel_test
