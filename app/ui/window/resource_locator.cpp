#include "resource_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// Which copy of a data file the program uses, or where it looked in vain: a program installed in an
// unusual place, or started from another folder, otherwise falls back to English texts and blank
// pictures without a word. QT_LOGGING_RULES="tervane.resources.debug=true" shows the files found.
namespace {
Q_LOGGING_CATEGORY(resources_log, "tervane.resources", QtInfoMsg)
}

QString locate_data_file(const QString &relative_path)
{
    QString name = relative_path;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const QStringList candidates = {
        QDir::current().filePath(name),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tervane/") + name,
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + name,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            const QString found = QDir::cleanPath(candidate);
            qCDebug(resources_log, "using %s", qPrintable(found));
            return found;
        }
    }
    QStringList places;
    for (const QString &candidate : candidates)
        places << QDir::cleanPath(candidate);
    qCWarning(resources_log, "%s not found; looked for %s", qPrintable(name),
              qPrintable(places.join(QStringLiteral(", "))));
    return candidates.first();
}

QString load_style_sheet(const QString &resource_path)
{
    QFile file(resource_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
