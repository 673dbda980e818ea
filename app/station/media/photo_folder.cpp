/*
 * Decides where photos for upload are saved. choose_photo_folder applies the rule to the inputs it
 * is given. photo_save_folder passes it the stored setting, the user's pictures folder and whether
 * this platform has drive letters, then logs the first fallback of the run.
 */
#include "photo_folder.h"

#include "app_settings.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>

photo_folder_choice choose_photo_folder(const QString &stored, const QString &pictures, bool drive_letters)
{
    // Matches a drive letter and a colon, either alone or followed by a slash or backslash: "D:",
    // "D:/x" and "D:\x" match, "D2:/x" does not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([/\\\\]|$)"));
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty() || (!drive_letters && drive.match(trimmed).hasMatch()))
        return {pictures + QStringLiteral("/upload"), true};
    return {trimmed, false};
}

QString photo_save_folder()
{
#ifdef Q_OS_WIN
    constexpr bool drive_letters = true;
#else
    constexpr bool drive_letters = false;
#endif
    const QString stored = read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH")).toString();
    const photo_folder_choice choice = choose_photo_folder(
        stored, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), drive_letters);
    // Said once a run: the page, the view and the upload worker all ask, some of them per photo.
    static std::atomic<bool> told{false};
    // exchange returns the old value, so only the first caller that meets a fallback logs it, even
    // when several threads ask at once.
    if (choice.fallback && !told.exchange(true))
        qInfo().noquote() << "photo folder" << (stored.trimmed().isEmpty() ? QStringLiteral("not set") : stored)
                          << "is not usable here: photos go to" << choice.folder;
    return choice.folder;
}
