#include "ftp_client.h"

#include "InfoThread.h"
#include "ftp_reply.h"

#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
// The exchange blocks the caller; these bounds keep a camera that vanishes mid-transfer from
// freezing it for good.
constexpr int connect_timeout_ms = 5000;
constexpr int io_timeout_s = 10;

void say(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void say_error(const char *text, int error)
{
    std::fprintf(stdout, "%s%d\n", text, error);
    std::fflush(stdout);
}
} // namespace

ftp_client::ftp_client()
    : reply_buffer(new char[buffer_size])
    , data_buffer(new char[buffer_size])
    , info_source(new InfoThread)
{
    std::memset(reply_buffer, 0, buffer_size);
    std::memset(data_buffer, 0, buffer_size);
    server_address.sin_family = AF_INET;
}

ftp_client::~ftp_client()
{
    closeSocket(data_socket);
    closeSocket(control_socket);
    delete[] reply_buffer;
    delete[] data_buffer;
    delete info_source;
}

void ftp_client::setLogin(const QByteArray &host, const QByteArray &user, const QByteArray &password)
{
    this->host = host;
    this->user = user;
    this->password = password;
}

void ftp_client::setControlPort(quint16 port)
{
    control_port = port;
}

void ftp_client::report(const QByteArray &text)
{
    info_source->sendInfo(text);
}

void ftp_client::closeSocket(int &socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

// A connected TCP socket to the camera's address on `port`, or -1 with errno set and `created`
// telling whether the socket itself could be made.
int ftp_client::openConnection(quint16 port, bool *created)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (created)
        *created = fd >= 0;
    if (fd < 0)
        return -1;
    timeval io{io_timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &io, sizeof io);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &io, sizeof io);

    sockaddr_in address = server_address;
    address.sin_port = htons(port);
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (result < 0 && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        result = ::poll(&waiting, 1, connect_timeout_ms);
        if (result == 0) {
            errno = ETIMEDOUT;
            result = -1;
        } else if (result > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            errno = error;
            result = error == 0 ? 0 : -1;
        }
    }
    if (result < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    return fd;
}

void ftp_client::sendCommand(const QByteArray &text)
{
    const QByteArray line = text + "\r\n";
    report(line);
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
    if (control_socket >= 0)
        ::send(control_socket, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
}

int ftp_client::readReply(int expectedCode, const char *failureText)
{
    Q_UNUSED(failureText)
    if (!pending_reply.isEmpty()) {
        current_reply = pending_reply;
        pending_reply.clear();
        report(current_reply);
        return 0;
    }

    QThread::msleep(50);
    std::memset(reply_buffer, 0, buffer_size);
    const ssize_t received = control_socket >= 0 ? ::recv(control_socket, reply_buffer, buffer_size, 0) : -1;
    if (received == buffer_size) {
        say("ERROR! Too long information too receive!");
        report("ERROR! Too long information too receive!\n");
        return -1;
    }
    if (received <= 0)
        return -1;

    const QByteArray text(reply_buffer, int(received));
    current_reply = text;
    pending_reply = ftp_reply::pending_226(text);
    report(text);
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
    if (ftp_reply::reply_code(text) == expectedCode)
        return 0;
    report("state code error!");
    return -1;
}

int ftp_client::connectAndLogin()
{
    server_address.sin_family = AF_INET;
    server_address.sin_addr.s_addr = ::inet_addr(host.constData());
    server_address.sin_port = htons(control_port);

    if (server_address.sin_addr.s_addr == INADDR_NONE) {
        // Not a dotted address (names are not resolved): nothing to connect to.
        say_error("Control Socket Connecting Failed: ", EINVAL);
        report("Control Socket Connecting Failed\n");
        return -1;
    }
    closeSocket(control_socket);
    bool created = false;
    control_socket = openConnection(control_port, &created);
    if (control_socket < 0) {
        const int error = errno;
        if (!created) {
            say_error("Creating Control Socket Failed: ", error);
            report("Creating Control Socket Failed.\n");
        } else {
            say_error("Control Socket Connecting Failed: ", error);
            report("Control Socket Connecting Failed\n");
        }
        return -1;
    }
    say("Control Socket connecting is success.");
    QThread::msleep(300);

    readReply(220, "0");
    sendCommand("USER " + user);
    readReply(331, "0");
    sendCommand("PASS " + password);
    readReply(230, "0");
    list();
    return 0;
}

int ftp_client::enterPassive()
{
    sendCommand("PASV");
    readReply(227, "0");
    const int port = ftp_reply::pasv_port(current_reply);
    std::fprintf(stdout, "The data port number is %d\n", port);
    std::fflush(stdout);

    closeSocket(data_socket);
    if (port <= 0) {
        say_error("Data Socket connecting Failed: ", EINVAL);
        return -1;
    }
    // The data connection goes to the address we already talk to, whatever the reply says: a
    // camera behind address translation announces an address we cannot reach.
    data_socket = openConnection(quint16(port), nullptr);
    if (data_socket < 0) {
        say_error("Data Socket connecting Failed: ", errno);
        return -1;
    }
    say("Data Socket connecting is success.");
    return 0;
}

int ftp_client::list()
{
    enterPassive();
    sendCommand("LIST -al");
    readReply(150, "0");

    QByteArray text;
    if (data_socket >= 0) {
        for (;;) {
            // One byte short of the buffer so the chunk can always be terminated.
            const ssize_t received = ::recv(data_socket, data_buffer, buffer_size - 1, 0);
            if (received <= 0)
                break;
            data_buffer[received] = '\0';
            text.append(data_buffer, int(received));
        }
    }
    list_lines = ftp_reply::split_listing(text);

    closeSocket(data_socket);
    readReply(226, "0");
    return 0;
}

void ftp_client::fetch(const QByteArray &remotePath, const QString &localPath)
{
    QFile file(localPath);
    const bool open = file.open(QIODevice::WriteOnly | QIODevice::Truncate);

    // Servers start in ASCII mode and may rewrite line ends on the way: photos go as images.
    sendCommand("TYPE I");
    readReply(200, "0");
    enterPassive();
    sendCommand("SIZE " + remotePath);
    readReply(213, "0");
    sendCommand("RETR " + remotePath);
    readReply(150, "0");

    if (data_socket >= 0) {
        for (;;) {
            const ssize_t received = ::recv(data_socket, data_buffer, buffer_size, 0);
            if (received <= 0)
                break;
            if (open)
                file.write(data_buffer, received);
        }
    }
    file.close();
    closeSocket(data_socket);
    readReply(226, "0");
}

int ftp_client::quit()
{
    sendCommand("QUIT");
    readReply(221, "0");
    spare.clear();
    list_lines.clear();
    std::memset(reply_buffer, 0, buffer_size);
    std::memset(data_buffer, 0, buffer_size);
    closeSocket(data_socket);
    closeSocket(control_socket);
    return 0;
}
