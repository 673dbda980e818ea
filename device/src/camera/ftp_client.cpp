#include "ftp_client.h"

#include "InfoThread.h"
#include "ftp_reply.h"
#include "log_redact.h"

#include <QElapsedTimer>
#include <QFile>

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

// Bounds on the data connection. A listing is text for the record; a photo is at most what the
// card's FAT32 takes in one file. Either must move min_progress_bytes in every io_timeout_s: a
// camera dribbling a byte now and then would otherwise hold the caller for good.
constexpr qint64 listing_limit = 1024 * 1024;
constexpr qint64 file_limit = Q_INT64_C(4) * 1024 * 1024 * 1024;
constexpr qint64 min_progress_bytes = 4096;

// Progress of one data transfer against the bounds above.
struct transfer_watch
{
    explicit transfer_watch(qint64 limit)
        : limit(limit)
    {
        window.start();
    }

    // Counts `got` more bytes; false (with the reason told) once a bound is passed.
    bool take(qint64 got, const char *what)
    {
        total += got;
        window_bytes += got;
        if (total > limit) {
            if (limit % (1024 * 1024) == 0)
                std::fprintf(stdout, "%s over %lld MiB: transfer given up\n", what,
                             static_cast<long long>(limit / (1024 * 1024)));
            else
                std::fprintf(stdout, "%s over the %lld bytes announced: transfer given up\n", what,
                             static_cast<long long>(limit));
            std::fflush(stdout);
            return false;
        }
        if (window.elapsed() >= io_timeout_s * 1000) {
            if (window_bytes < min_progress_bytes) {
                std::fprintf(stdout, "%s: under %lld bytes in %d s: transfer given up\n", what,
                             static_cast<long long>(min_progress_bytes), io_timeout_s);
                std::fflush(stdout);
                return false;
            }
            window_bytes = 0;
            window.restart();
        }
        return true;
    }

    qint64 limit;
    qint64 total = 0;
    qint64 window_bytes = 0;
    QElapsedTimer window;
};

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
    // A line end inside an argument (a path read from the camera with its CR) would end the
    // command early and send the rest as a second one.
    QByteArray command = text;
    command.replace('\r', QByteArray()).replace('\n', QByteArray());
    const QByteArray line = command + "\r\n";
    const QByteArray shown = log_redact::ftp_command(line);
    report(shown);
    std::fputs(shown.constData(), stdout);
    std::fflush(stdout);
    if (control_socket >= 0)
        ::send(control_socket, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
}

int ftp_client::readReplyCode()
{
    QElapsedTimer clock;
    clock.start();
    int length = ftp_reply::reply_length(received);
    while (length == 0) {
        if (received.size() >= buffer_size) {
            say("ERROR! Too long information too receive!");
            report("ERROR! Too long information too receive!\n");
            received.clear();
            return -1;
        }
        const int left_ms = io_timeout_s * 1000 - int(clock.elapsed());
        if (control_socket < 0 || left_ms <= 0)
            return -1;
        pollfd waiting{control_socket, POLLIN, 0};
        if (::poll(&waiting, 1, left_ms) <= 0) {
            say("No reply from the server.");
            return -1;
        }
        const ssize_t got = ::recv(control_socket, reply_buffer, size_t(buffer_size - received.size()), 0);
        if (got <= 0)
            return -1;
        received.append(reply_buffer, int(got));
        length = ftp_reply::reply_length(received);
    }
    current_reply = received.left(length);
    received.remove(0, length);
    report(current_reply);
    std::fputs(current_reply.constData(), stdout);
    std::fflush(stdout);
    return ftp_reply::reply_code(current_reply);
}

int ftp_client::readReply(int expectedCode, const char *failureText)
{
    Q_UNUSED(failureText)
    const int code = readReplyCode();
    if (code == expectedCode)
        return 0;
    if (code >= 0)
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
    received.clear();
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

    // 120 asks the client to wait for the 220 that follows.
    int code = readReplyCode();
    if (code == 120)
        code = readReplyCode();
    if (code != 220) {
        say("Login failed: the server's greeting is not 220.");
        return -1;
    }
    sendCommand("USER " + user);
    code = readReplyCode();
    if (code == 331) {
        sendCommand("PASS " + password);
        code = readReplyCode();
    }
    // 230 logged in (also straight after USER when no password is needed), 202 nothing to do.
    if (code != 230 && code != 202) {
        say("Login failed: user or password refused.");
        return -1;
    }
    // Servers start in ASCII mode and may rewrite line ends on the way: photos go as images.
    sendCommand("TYPE I");
    if (readReplyCode() != 200) {
        say("Login failed: binary transfer type refused.");
        return -1;
    }
    // The listing is for the record only: a camera that cannot list may still hand out the photo.
    // One that floods or dribbles it is not talked to further.
    if (list() == listing_given_up) {
        report("The listing broke its bounds: session given up.\n");
        return -1;
    }
    return 0;
}

int ftp_client::enterPassive()
{
    sendCommand("PASV");
    closeSocket(data_socket);
    if (readReply(227, "0") != 0)
        return -1;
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
    if (enterPassive() != 0)
        return -1;
    sendCommand("LIST -al");
    const int opened = readReplyCode();
    if (opened != 150 && opened != 125) {
        closeSocket(data_socket);
        return -1;
    }

    QByteArray text;
    transfer_watch watch(listing_limit);
    for (;;) {
        // One byte short of the buffer so the chunk can always be terminated.
        const ssize_t got = ::recv(data_socket, data_buffer, buffer_size - 1, 0);
        if (got <= 0)
            break;
        if (!watch.take(got, "listing")) {
            closeSocket(data_socket);
            return listing_given_up;
        }
        data_buffer[got] = '\0';
        text.append(data_buffer, int(got));
    }
    list_lines = ftp_reply::split_listing(text);

    closeSocket(data_socket);
    return readReply(226, "0");
}

int ftp_client::fetch(const QByteArray &remotePath, const QString &localPath)
{
    // The photo takes its name only once whole: a failed transfer leaves neither a partial file nor
    // a hole where an earlier copy was.
    const QString partPath = localPath + QStringLiteral(".part");
    QFile file(partPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        say("Cannot create the local file.");
        return -1;
    }
    bool ok = enterPassive() == 0;
    qint64 announced = -1;
    if (ok) {
        sendCommand("SIZE " + remotePath);
        if (readReplyCode() == 213) {
            bool number = false;
            const qint64 size = current_reply.mid(4).trimmed().toLongLong(&number);
            if (number)
                announced = size;
        }
        sendCommand("RETR " + remotePath);
        const int opened = readReplyCode();
        ok = opened == 150 || opened == 125;
    }
    qint64 written = 0;
    if (ok) {
        // More than the camera announced is as wrong as less.
        transfer_watch watch(announced >= 0 ? qMin(announced, file_limit) : file_limit);
        for (;;) {
            const ssize_t got = ::recv(data_socket, data_buffer, buffer_size, 0);
            if (got == 0)
                break;
            if (got < 0 || !watch.take(got, "photo") || file.write(data_buffer, got) != got) {
                ok = false; // the camera stopped sending (time-out), broke a bound, or the disk is full
                break;
            }
            written += got;
        }
    }
    file.close();
    closeSocket(data_socket);
    if (ok) {
        // 226 (or 250) says the server sent everything; 426 and friends say it broke off.
        const int done = readReplyCode();
        ok = (done == 226 || done == 250) && (announced < 0 || announced == written);
    }
    if (ok) {
        QFile::remove(localPath);
        ok = file.rename(localPath);
    }
    if (!ok) {
        say("Transfer failed: no photo kept.");
        file.remove();
        return -1;
    }
    return 0;
}

int ftp_client::quit()
{
    sendCommand("QUIT");
    readReply(221, "0");
    spare.clear();
    list_lines.clear();
    std::memset(reply_buffer, 0, buffer_size);
    std::memset(data_buffer, 0, buffer_size);
    received.clear();
    closeSocket(data_socket);
    closeSocket(control_socket);
    return 0;
}
