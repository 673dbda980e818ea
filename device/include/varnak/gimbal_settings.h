#pragma once

#include <varnak/identify_object.h>
#include <varnak/varnak_global.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class tcp;
class mqtt_client;
class telemetry_stream;
class identify_keeper;

// Gimbal tuning axis: selects the command id of adjustableSet.
enum e_axis
{
    axis_x = 0,
    axis_y = 1,
    axis_z = 2,
};

// Login and transport of the MQTT relay, shared by the whole process like the relay client. The
// defaults are the relay's fixed login over plain TCP.
struct relay_options
{
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("vemtrolik");
    bool tls = false;   // TLS with the broker's certificate checked against ca_file
    QString ca_file;    // PEM file of the CA that signed the broker's certificate
    QString cert_file;  // optional PEM client certificate, for brokers that ask for one ...
    QString key_file;   // ... and its PEM key
};

// The station's handle on the gimbal. Each operator action is one method call that packs a 7-byte
// payload into a framed, CRC-protected command and hands it to the TCP link or the MQTT relay.
// Commands are fire-and-forget: no acknowledgement, no sequence number, no retransmission.
class VARNAK_EXPORT gimbal_settings : public QObject
{
    Q_OBJECT

public:
    gimbal_settings(QString ip, QString port);
    ~gimbal_settings() override;

    void setConType(int type);
    void reset_ip(QString ip, QString port, bool force);
    // Switches the MQTT relay on or off for this object (the client itself is shared by the process).
    // Switching on with another host or port, or after new relay options, moves the shared client
    // to that broker (reconnecting if it was up); an empty host or port 0 keeps the current broker.
    void setMqtt(QString host, QString port, QString id, bool enable);
    // Login and TLS for the relay; they take effect at the next setMqtt(..., true).
    void setRelayOptions(const relay_options &options);
    relay_options relayOptions() const { return relay_login; }

    // Appends one new object per "(left,top,right,bottom,label)" group of text. Called directly, the
    // caller owns the new objects (unlike those of identifyRec_sig).
    void mqttMsgIdentifyParse(QString text, QList<IdentifyObject *> &list);

    // Commands (destinations: dest_main_channel or dest_second_channel of <varnak/device_codes.h>).
    void fixPointZoom(short dx, short dy, signed char dest);
    void followPlaneHead();
    void imageEffectSelect(int effect);
    void oneKeyGoBack();
    void gimbalControl(short x, short y);
    void startTrack(QPoint p, unsigned char w, unsigned char h, signed char dest);
    void oneKeyTrack(signed char dest);
    void stopTrack(signed char dest);
    void oneKeyGoDown();
    void cameraModeSet(signed char mode, signed char param);
    void videoModeSet(signed char mode);
    void cameraZoomSet(signed char action, signed char dest);
    void cameraFocusSet(signed char action);
    void fixPointFocus(QPoint p);
    void softwareTrack(unsigned short x, unsigned short y, bool on);
    void adjustableSet(e_axis axis, QByteArray params);
    void limitSet(QByteArray limits);
    void oneKeyCalculate();
    void identifyTrack(unsigned short x1, unsigned short y1, unsigned short x2, unsigned short y2, bool on);

    void send_packet(QByteArray payload, signed char destination);
    void send_packet_ex(QByteArray payload, signed char destination);

    int gimbal_camera_type = 0;
    bool hardware_track = true;
    tcp *tcp_link = nullptr;

Q_SIGNALS:
    void writeData_sig(QByteArray frame);
    void gpsRec_sig(double latitude, double longitude, double altitude);
    // Objects recognised on board, one list per relay message (empty when none were seen). This
    // object owns the objects and frees them itself; receivers never delete them. A receiver may
    // keep the list it got and use the objects until it has received a newer non-empty list, or
    // for as long as it keeps an unmodified copy of the list; the objects end with this object at
    // the latest. That holds for direct and queued connections within this object's thread; a
    // receiver in another thread must copy the objects it wants to keep.
    void identifyRec_sig(QList<IdentifyObject *> objList);
    void trackRec_sig(QRect trackRect);
    // The relay link: 0 off, 1 connecting (or reconnecting), 2 connected.
    void relay_state_changed(int state);

public Q_SLOTS:
    void writeData_slot(QByteArray frame);
    void readData_slot(QByteArray chunk);
    void message_arrive(const QByteArray &message, const QString &topic);
    void mqtt_connected();
    void mqtt_disconnected();

private:
    static int ConvertHexChar(char c);
    static unsigned short crc_fly16(unsigned char *data, unsigned short length);
    void subscribe_relay_topics();

    mqtt_client *relay_client = nullptr;
    telemetry_stream *inbound = nullptr;
    identify_keeper *kept_objects = nullptr;
    bool mqtt_enabled = false;
    relay_options relay_login;
    QString device_id;
    int con_type = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;

    friend class gimbal_settings_test_access;
};
