/*
 * Resolves data files by trying the working directory, then share/tervane beside the executable,
 * then the executable's own directory. Style sheets are read as UTF-8.
 */
#include "resource_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString locate_data_file(const QString &relative_path)
{
    QString name = relative_path;
    // Strips leading slashes so filePath and the concatenations treat the name as relative.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const QStringList candidates = {
        QDir::current().filePath(name),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tervane/") + name,
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + name,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // When no candidate exists, the uncleaned working-directory path is returned.
    return candidates.first();
}

QString load_style_sheet(const QString &resource_path)
{
    QFile file(resource_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
