#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <netinet/in.h>

class InfoThread;

// A small blocking FTP client for fetching one photo from the B4700 camera: one control
// connection, passive data connections, a fixed sequence (log in and list, fetch one file, quit).
// One client serves one photo. Each reply is awaited until its last line has arrived (bounded by
// the socket time-out), so a quick server is served at once; a reply that does not fit the
// 1000-byte buffer is rejected. Listings and photos have bounds of their own (see list and fetch). The password never reaches the reports or the log.
class ftp_client
{
public:
    ftp_client();
    ~ftp_client();
    ftp_client(const ftp_client &) = delete;
    ftp_client &operator=(const ftp_client &) = delete;

    void setLogin(const QByteArray &host, const QByteArray &user, const QByteArray &password);
    // 0 once logged in (greeting, USER, PASS where asked for, TYPE I accepted); -1 on a socket
    // failure or when the server refuses one of these steps.
    int connectAndLogin();
    // 0 when the whole file arrived; -1 otherwise (also past 4 GiB, past the announced size, or
    // under 4 KiB in 10 s), and then no local file is left behind. The bytes go to localPath +
    // ".part" until whole, so an earlier copy stays as it was when the transfer fails.
    int fetch(const QByteArray &remotePath, const QString &localPath);
    int quit();

    void sendCommand(const QByteArray &text);
    // 0 when the reply code equals `expectedCode`, else -1.
    int readReply(int expectedCode, const char *failureText);
    // Code of the next whole reply (which becomes the current reply), or -1 when none came.
    int readReplyCode();
    int enterPassive();
    // 0 when listed; -1 when the server would not list; listing_given_up when the listing passed
    // its bounds (over 1 MiB, or under 4 KiB in 10 s).
    int list();
    static constexpr int listing_given_up = -2;

    const QByteArray &currentReply() const { return current_reply; }
    const QList<QList<QByteArray>> &listing() const { return list_lines; }
    InfoThread *info() const { return info_source; }

    static constexpr int buffer_size = 1000;

private:
    void report(const QByteArray &text);
    void closeSocket(int &socket);
    int openConnection(quint16 port, bool *created);

    sockaddr_in server_address{};
    QByteArray host;
    QByteArray user;
    QByteArray password;
    QByteArray spare;
    char *reply_buffer = nullptr;
    char *data_buffer = nullptr;
    int control_socket = -1;
    int data_socket = -1;
    QByteArray current_reply;
    QByteArray received; // control-connection bytes not yet taken as a reply
    InfoThread *info_source = nullptr;
    QList<QList<QByteArray>> list_lines;
    // The cameras answer FTP on the standard port only.
    static constexpr quint16 control_port = 21;
};
