#pragma once

#include <QString>

// Where photos for upload are kept: the folder stored as "/UPLOADSERVER/SERVERSAVEPATH", or, when
// none is usable here, the user's pictures folder + "/upload".
//
// The stored default is a Windows path ("D:/..."). On a platform without drive letters such a path
// would become a folder of that name under the working directory, so there it counts as not set.
struct photo_folder_choice
{
    QString folder;
    bool fallback = false; // the stored path was empty or not usable on this platform
};

// The rule alone: `stored` as read from the settings, `pictures` the user's pictures folder.
photo_folder_choice choose_photo_folder(const QString &stored, const QString &pictures, bool drive_letters);

// The folder for this machine, read from ip.ini now. The first fallback of a run is logged.
QString photo_save_folder();
