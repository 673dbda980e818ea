#pragma once

#include <varnak/varnak_global.h>

#include <QObject>
#include <QString>
#include <QStringList>

class http_camera;

// The gimbal's network camera through its HTTP CGI interface: picture settings, clock, snapshot,
// recording state, zoom value and the files stored on the camera. Every call is synchronous: one
// GET, a local event loop until the answer or the time-out, then a plain result. Failures come back
// as a null text, -1, 0, false, an empty list or an empty path, never as an exception.
class VARNAK_EXPORT camera_settings : public QObject
{
    Q_OBJECT

public:
    camera_settings(QString ip, QString port);
    ~camera_settings() override;

    // New address for later requests; nothing is sent.
    void reset_ip(QString ip, QString port);

    // Stored files: create_handle → set_start_find → find_file_id → download_file for each path.
    // The paths keep the camera's line end (callers compare them as they came); download_file
    // strips it. download_file is true when the whole file was saved in `dir`; on failure, on the
    // operator's cancel, or when the camera sends nothing for 30 s, no file is left behind.
    int create_handle();
    bool set_start_find(int object, QString channel, QString type, QString start, QString end);
    QStringList find_file_id(int object);
    bool download_file(QString path, QString dir);
    // Ends the running download_file early (it then returns false and leaves no file).
    void cancel_transfer();

    QString get_dayNight();
    QString get_demist();
    QString get_exposure();
    QString get_white_balance();
    bool set_dayNight(QString mode);
    bool set_demist(bool on);
    bool set_exposure(int mode);
    bool set_white_balance(QString mode);
    bool set_video_mode(bool recording);
    // 1 whole day, 2 one minute before midnight, 3 daytime 06:30:59-18:30:00; other modes send nothing.
    bool setVideoInMode(int mode);
    bool set_date(QString time);

    bool get_record_status();
    int get_zoom_factor();
    QString get_dev_id();

    // Full path of the saved JPEG, or an empty text when the transfer failed or the file could not
    // be created. A second snapshot within the same second gets a counter suffix ("_1", "_2", ...).
    QString shot_and_savefile(QString dir);

    // B4700 photos: search over HTTP, fetch over FTP. `kind` is not used by the camera.
    QStringList searchB4700Photo(QString kind, QString start, QString end);
    // Local path of the fetched photo, or an empty text (and no file) when the login or the
    // transfer failed.
    QString downLoadB4700Photo(QString remotePath, QString dir);

Q_SIGNALS:
    // Progress of the running download_file: bytes so far and in all (-1 when not announced).
    void transfer_progress(qint64 received, qint64 total);

private:
    http_camera *http = nullptr;
    QString ip;
    QString port;
    QString config_base;
    QString channel;
};
