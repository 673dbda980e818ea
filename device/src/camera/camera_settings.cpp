/*
 * Drives one camera over its CGI interface. Each getter or setter builds a URL from the address,
 * port and channel, sends it through the http_camera child with a time-out in milliseconds, and
 * reads the answer with camera_answer. Recorded files are found in steps: create_handle gives a
 * search object, set_start_find starts a search on it, find_file_id lists up to 100 paths and
 * download_file fetches them. B4700 photos are listed by searchB4700Photo and fetched over
 * anonymous FTP by downLoadB4700Photo.
 */
#include <varnak/camera_settings.h>

#include "camera_answer.h"
#include "ftp_client.h"
#include "http_camera.h"

#include <QDebug>

namespace
{
QString config_base_for(const QString &ip, const QString &port)
{
    return QStringLiteral("http://%1:%2/cgi-bin/configManager.cgi?action=").arg(ip, port);
}
} // namespace

// config_base is built here and again only in reset_ip, so configuration requests follow the
// current address and port.
camera_settings::camera_settings(QString ip, QString port)
    : http(new http_camera(this))
    , ip(ip)
    , port(port)
    , config_base(config_base_for(ip, port))
    , channel(QStringLiteral("0"))
{
    // A child, so that the client moves with this object to another thread.
    connect(http, &http_camera::transfer_progress, this, &camera_settings::transfer_progress);
}

void camera_settings::cancel_transfer()
{
    http->cancelDownload();
}

// Deleting a Qt child takes it off its parent's list, so the parent's own clean-up does not delete
// http again.
camera_settings::~camera_settings()
{
    delete http;
}

// Configuration requests take the address from config_base, so it is rebuilt here; without that,
// they would still reach the old camera.
void camera_settings::reset_ip(QString ip, QString port)
{
    this->ip = ip;
    this->port = port;
    channel = QStringLiteral("0");
    config_base = config_base_for(ip, port);
}

// The "result" value is the handle that set_start_find and find_file_id take. A null or blank
// value gives -1, and text that is not a number gives 0.
int camera_settings::create_handle()
{
    const QString url = QStringLiteral("http://%1:%2/cgi-bin/mediaFileFind.cgi?action=factory.create").arg(ip, port);
    return camera_answer::to_int(http->getValue(url, QStringLiteral("result"), 1000), -1);
}

bool camera_settings::set_start_find(int object, QString channel, QString type, QString start, QString end)
{
    const QString url = QStringLiteral("http://%1:%2/cgi-bin/mediaFileFind.cgi?action=findFile&object=%3"
                                       "&condition.Channel=%4&condition.Types[0]=%5"
                                       "&condition.StartTime=%6&condition.EndTime=%7")
                            .arg(ip, port, QString::number(object), channel, type, start, end);
    return http->getOk(url, 1000);
}

QStringList camera_settings::find_file_id(int object)
{
    const QString url = QStringLiteral("http://%1:%2/cgi-bin/mediaFileFind.cgi?action=findNextFile&object=%3&count=100")
                            .arg(ip, port, QString::number(object));
    return camera_answer::file_paths(http->getRaw(url), 100);
}

bool camera_settings::download_file(QString path, QString dir)
{
    // The camera serves its files on the default HTTP port only. Paths come from find_file_id with
    // the camera's line end still on them.
    return http->downloadFile(
        QStringLiteral("http://%1/cgi-bin/RPC_Loadfile").arg(ip) + camera_answer::without_line_ends(path), dir);
}

QString camera_settings::get_dayNight()
{
    // With channel "0" the key is "[0].Mode". A line such as
    // "table.VideoInDayNight[0][0].Mode=Color" contains it, so the result is "Color" with the
    // line's CR still attached.
    return http->getValue(config_base + QStringLiteral("getConfig&name=VideoInDayNight"),
                          QStringLiteral("[%1].Mode").arg(channel), 1000);
}

QString camera_settings::get_demist()
{
    return http->getValue(config_base + QStringLiteral("getConfig&name=VideoInDefog"),
                          QStringLiteral("[%1].Mode").arg(channel), 1000);
}

QString camera_settings::get_exposure()
{
    return http->getValue(config_base + QStringLiteral("getConfig&name=VideoInExposure"),
                          QStringLiteral("[%1].Mode").arg(channel), 1000);
}

QString camera_settings::get_white_balance()
{
    return http->getValue(config_base + QStringLiteral("getConfig&name=VideoInWhiteBalance"),
                          QStringLiteral("[%1].Mode").arg(channel), 1000);
}

bool camera_settings::set_dayNight(QString mode)
{
    return http->getOk(config_base + QStringLiteral("setConfig&VideoInDayNight[0][") + channel
                           + QStringLiteral("].Mode=") + mode,
                       1000);
}

bool camera_settings::set_demist(bool on)
{
    // on sends "Auto"; off sends "Off".
    return http->getOk(config_base + QStringLiteral("setConfig&VideoInDefog[0][") + channel + QStringLiteral("].Mode=")
                           + (on ? QStringLiteral("Auto") : QStringLiteral("Off")),
                       1000);
}

bool camera_settings::set_exposure(int mode)
{
    return http->getOk(config_base + QStringLiteral("setConfig&VideoInExposure[0][") + channel
                           + QStringLiteral("].Mode=") + QString::number(mode),
                       1000);
}

bool camera_settings::set_white_balance(QString mode)
{
    return http->getOk(config_base + QStringLiteral("setConfig&VideoInWhiteBalance[0][") + channel
                           + QStringLiteral("].Mode=") + mode,
                       1000);
}

bool camera_settings::set_video_mode(bool recording)
{
    // recording sends Mode 1 and anything else sends Mode 2, under RecordMode indexed by the
    // channel alone.
    return http->getOk(config_base + QStringLiteral("setConfig&RecordMode[") + channel + QStringLiteral("].Mode=")
                           + (recording ? QStringLiteral("1") : QStringLiteral("2")),
                       1000);
}

bool camera_settings::setVideoInMode(int mode)
{
    // The "%20" is an already encoded space between the flag and the time range: it goes out as is.
    QString section;
    switch (mode) {
    case 1:
        section = QStringLiteral("1%2000:00:00-24:00:00");
        break;
    case 2:
        section = QStringLiteral("1%2023:59:59-24:00:00");
        break;
    case 3:
        section = QStringLiteral("1%2006:30:59-18:30:00");
        break;
    default:
        return http->getOk(QString(), 1000);
    }
    // The section is joined after arg() has filled in the address and port, so arg() never reads
    // its "%20" as a place marker.
    return http->getOk(QStringLiteral("http://%1:%2/cgi-bin/configManager.cgi?action=setConfig"
                                      "&VideoInMode[0].TimeSection[0][0]=")
                               .arg(ip, port)
                           + section,
                       1000);
}

bool camera_settings::set_date(QString time)
{
    // With no port the request goes to the default HTTP port, and it waits 200 ms instead of the
    // 1000 ms the other setters use.
    return http->getOk(QStringLiteral("http://%1/cgi-bin/global.cgi?action=setCurrentTime&time=").arg(ip) + time, 200);
}

bool camera_settings::get_record_status()
{
    const QString state = http->getValue(QStringLiteral("http://%1/cgi-bin/recordManager.cgi?action=getStatus").arg(ip),
                                         QStringLiteral("[%1].State").arg(channel), 1000);
    // contains is used rather than equality because the value may carry a trailing CR; a missing
    // state gives false.
    return state.contains(QStringLiteral("true"));
}

int camera_settings::get_zoom_factor()
{
    const QString zoom = http->getValue(QStringLiteral("http://%1/cgi-bin/ptz.cgi?action=getStatus").arg(ip),
                                        QStringLiteral("status.ZoomValue"), 1000);
    // A missing, blank or non-numeric zoom value gives 0.
    return camera_answer::to_int(zoom, 0);
}

QString camera_settings::get_dev_id()
{
    return http->getValue(QStringLiteral("http://%1:%2/cgi-bin/magicBox.cgi?action=getSystemInfo").arg(ip, port),
                          QStringLiteral("updateSerial"), 500);
}

QString camera_settings::shot_and_savefile(QString dir)
{
    return http->downloadSnapshot(QStringLiteral("http://@%1/cgi-bin/snapshot.cgi?").arg(ip), dir);
}

QStringList camera_settings::searchB4700Photo(QString kind, QString start, QString end)
{
    // Spaces in the times become "+", the query-string form of a space; kind plays no part in the
    // request.
    Q_UNUSED(kind)
    const QString url = QStringLiteral("http://%1:%2/cgi-bin/configManager.cgi?action=searchPhoto").arg(ip, port)
        + QStringLiteral("&starttime=") + QString(start).replace(QLatin1Char(' '), QLatin1Char('+'))
        + QStringLiteral("&endtime=") + QString(end).replace(QLatin1Char(' '), QLatin1Char('+'));
    return camera_answer::photo_paths(http->getRaw(url));
}

QString camera_settings::downLoadB4700Photo(QString remotePath, QString dir)
{
    // Paths come from the photo search with the camera's line end still on them.
    const QString path = camera_answer::without_line_ends(remotePath);
    // The local file keeps the remote file name: path "/a/b.jpg" with dir "/tmp" gives
    // "/tmp/b.jpg".
    const QString localPath = dir + QLatin1Char('/') + path.section(QLatin1Char('/'), -1);
    qDebug() << ip << "  " << path << "   " << localPath;

    ftp_client ftp;
    ftp.setLogin(ip.toUtf8(), QByteArrayLiteral("anonymous"), QByteArrayLiteral("visitorxy@"));
    // A non-zero result from connectAndLogin means failure; the session is still closed before the
    // null path is returned.
    if (ftp.connectAndLogin() != 0) {
        ftp.quit();
        return QString();
    }
    // quit runs on success and on failure alike, and the local path is returned only when fetch
    // gave 0.
    const bool fetched = ftp.fetch(path.toUtf8(), localPath) == 0;
    ftp.quit();
    return fetched ? localPath : QString();
}
