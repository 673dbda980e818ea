#pragma once

#include <varnak/varnak_global.h>

#include <QObject>
#include <QString>

class http_camera;

// The B4700 camera's command-style HTTP interface: one GET per setting or action, answered with a
// short text. Getters return the camera's "mode" value, -1 when no answer came; setters return
// true when the camera said "OK". Calls block the caller for up to their time-out.
class VARNAK_EXPORT B4700_settings : public QObject
{
    Q_OBJECT

public:
    B4700_settings(QString ip, QString port);
    ~B4700_settings() override;

    void reset_ip(QString ip, QString port);

    int get_aperture_mode();
    int get_exposure_compensation();
    int get_image_quality();
    int get_image_size();
    int get_iso_mode();
    int get_sd_status();
    int get_shoot_mode();
    int get_shutter_speed();
    int get_video_mode();

    bool set_aperture_mode(int mode);
    bool set_exposure_compensation(int mode);
    bool set_focus(int mode);
    bool set_image_quality(int mode);
    bool set_image_size(int mode);
    bool set_iso_mode(int mode);
    bool set_shoot_mode(int mode);
    bool set_shutter_speed(int mode);
    bool set_video_mode(int mode);
    bool set_zoom(int mode);
    bool set_date(QString date);
    bool format_media();
    bool power_off();
    // False only when the camera answers with a negative "mode": a camera that stays silent while
    // it takes the picture is not a failure.
    bool shoot(int mode);

    // Identity pages used to tell camera models apart; the whole answer, null when none came.
    QString get_dev_HI3556_id();
    QString get_dev_id();

private:
    int mode_value(const QString &action, int timeoutMs);
    bool command(const QString &action, int timeoutMs);

    http_camera *http = nullptr;
    QString ip;
    QString port;
    QString command_base;
};
