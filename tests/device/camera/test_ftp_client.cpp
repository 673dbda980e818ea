#include "camera/InfoThread.h"
#include "camera/ftp_client.h"

#include <varnak/camera_settings.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include "resident_memory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

// The FTP fetch against a real FTP server (pyftpdlib, anonymous) and, for the timing cases a real
// server does not produce on demand, a scripted one.
namespace
{
const QString pyftpd_address = QStringLiteral("127.0.0.24");
// No server in this file binds this address, so connecting to it fails.
const QString unreachable_address = QStringLiteral("127.0.0.26");
// A plain char array because it goes both to inet_pton and to setLogin, which takes bytes.
const char scripted_address[] = "127.0.0.25";

// Arguments are address, port, root folder and the passive port range; Python's range excludes the
// high end, so 30000 and 30100 give ports 30000 to 30099. The anonymous user is rooted at the
// served folder.
const char pyftpd_script[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
address, port, root, low, high = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = range(low, high)
FTPServer((address, port), handler).serve_forever()
)";

// The same session as the photo fetch (login, listing, binary type, size, retrieval, quit) by
// Python's own FTP client, timed inside the script: how fast the server and this machine are right
// now. Prints the milliseconds, or nothing when a step fails.
const char ftplib_session_script[] = R"(
import ftplib, sys, time
address, path = sys.argv[1], sys.argv[2]
start = time.monotonic()
ftp = ftplib.FTP()
ftp.connect(address, 21, timeout=30)
ftp.login('anonymous', 'visitorxy@')
ftp.retrlines('LIST -al', lambda line: None)
ftp.voidcmd('TYPE I')
ftp.size(path)
ftp.retrbinary('RETR ' + path, lambda block: None)
ftp.quit()
print(int((time.monotonic() - start) * 1000))
)";

// Returns the milliseconds printed by the script, or -1 when Python does not finish within 60 s,
// exits non-zero, or prints no integer. It connects to port 21 on pyftpd_address, so a pyftpd must
// already be running.
qint64 ftplib_session_ms(const QString &path)
{
    QProcess python;
    // Python's error output goes to the test's own stderr, so standard output holds nothing but
    // the number.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(ftplib_session_script), pyftpd_address, path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return -1;
    bool number = false;
    // trimmed() drops the newline that print adds; without it toLongLong would fail and the result
    // would be -1.
    const qint64 ms = python.readAllStandardOutput().trimmed().toLongLong(&number);
    return number ? ms : -1;
}

// pyftpdlib on its own loopback address, serving a temporary folder; stopped with the fixture.
struct pyftpd
{
    // Members are destroyed in reverse order, after the destructor body has killed the server, so
    // the folder is removed only once nothing serves it.
    QTemporaryDir root;
    QProcess process;

    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(pyftpd_script), pyftpd_address, QStringLiteral("21"),
                       root.path(), QStringLiteral("30000"), QStringLiteral("30100")});
        // A missing interpreter fails here within 5 s.
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Polls the control port every 100 ms plus up to 200 ms of connect wait, for at most 10 s.
        // It stops early and returns false if the process exits, for example when pyftpdlib is not
        // installed.
        while (clock.elapsed() < 10000 && process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(pyftpd_address, 21);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Writes under the served root, creating any missing parent folders first, so nested remote
    // paths such as DCIM/100MEDIA/ can be served.
    void put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root.path() + '/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    ~pyftpd()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// A deterministic 400 by 300 colour pattern saved as JPEG at quality 90. The full-sequence test
// requires it to contain CR and LF bytes.
QByteArray photo_bytes()
{
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, (x * y) & 255));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return jpeg;
}

// A file that cannot be opened yields the marker text rather than empty bytes, so a missing file
// never compares equal to an expected empty body.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A one-connection FTP server that follows a fixed script on its own thread, so a test can send
// exactly the segments it wants. The data listener's port is announced with a different address,
// which the client must ignore.
class scripted_ftp
{
public:
    // Each mode changes a single reply or the behaviour of the data connection; every other verb
    // gets the ordinary answer.
    enum class mode
    {
        one_segment_retr,
        long_greeting,
        refused_password,
        no_password,
        refused_type,
        cut_off,
        // hostile data connections
        endless_listing,
        huge_listing,
        slow_listing,
        endless_photo,
        slow_photo,
    };

    // Both listeners bind scripted_address, control on 21 and data on 2100. The worker thread
    // starts only if both binds succeed, and ready() reports exactly that.
    scripted_ftp(mode how, QByteArray file)
        : how(how)
        , file(std::move(file))
    {
        control_listener = listen_on(21);
        data_listener = listen_on(2100);
        if (control_listener >= 0 && data_listener >= 0)
            worker = std::thread([this] { run(); });
    }

    // join waits for run to end, which happens after QUIT, a closed control connection, or 5 s
    // without a command. The listeners are closed only afterwards.
    ~scripted_ftp()
    {
        if (worker.joinable())
            worker.join();
        ::close(control_listener);
        ::close(data_listener);
    }

    bool ready() const { return worker.joinable(); }
    // Each command line without its CRLF, in arrival order. It is filled by the worker thread.
    QList<QByteArray> commands; // read after the client has quit

private:
    // SO_REUSEADDR lets the next test bind the same fixed port right after the previous server
    // closed it. Returns -1 if bind or listen fails.
    static int listen_on(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, scripted_address, &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // On Linux, SO_RCVTIMEO on a listening socket bounds accept to 5 s. On the accepted socket it
    // bounds every recv, so a silent client ends the session instead of hanging the join.
    static int accept_with_timeout(int listener)
    {
        timeval limit{5, 0};
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }

    // MSG_NOSIGNAL keeps a client that has already closed from killing the test process with
    // SIGPIPE. The result is ignored.
    void say(const QByteArray &text) { ::send(control, text.constData(), size_t(text.size()), MSG_NOSIGNAL); }

    // Returns one CRLF-terminated line and keeps any surplus in pending for the next call, because
    // one recv may carry several commands or only part of one. For example, pending "TYPE
    // I\r\nPASV\r\n" returns "TYPE I" and leaves "PASV\r\n". Close, timeout or error give an empty
    // result.
    QByteArray next_command()
    {
        while (!pending.contains("\r\n")) {
            char buffer[512];
            const ssize_t got = ::recv(control, buffer, sizeof buffer, 0);
            if (got <= 0)
                return QByteArray();
            pending.append(buffer, int(got));
        }
        const int end = pending.indexOf("\r\n");
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 2);
        commands.append(line);
        return line;
    }

    void run()
    {
        control = accept_with_timeout(control_listener);
        if (control < 0)
            return;
        say(how == mode::long_greeting ? "220-" + QByteArray(1200, 'x') + "\r\n220 ready\r\n"
                                       : QByteArray("220 scripted\r\n"));
        int data = -1;
        for (;;) {
            const QByteArray command = next_command();
            // An empty line, a closed connection or a timeout all end the session.
            if (command.isEmpty())
                break;
            // The first space-separated word; a bare "QUIT" splits into itself.
            const QByteArray verb = command.split(' ').first();
            if (verb == "USER") {
                say(how == mode::no_password ? "230 no password needed\r\n" : "331 send password\r\n");
            } else if (verb == "PASS") {
                say(how == mode::refused_password ? "530 Login incorrect.\r\n" : "230 logged in\r\n");
            } else if (verb == "PASV") {
                // The port is 8 * 256 + 52 = 2100, the data listener's. The address differs from
                // scripted_address, so a client that obeyed it would not reach this server. accept
                // then blocks up to 5 s for the client's data connection.
                say("227 Entering Passive Mode (127,0,0,29,8,52)\r\n"); // port 2100, foreign address
                data = accept_with_timeout(data_listener);
            } else if (verb == "LIST"
                       && (how == mode::endless_listing || how == mode::huge_listing || how == mode::slow_listing)) {
                // These hostile modes are handled here only because this branch comes before the
                // plain LIST branch, which matches any mode.
                say("150 listing\r\n");
                // 64LL << 20 is 64 MiB for the huge listing; -1 means no end.
                pour(data, how == mode::huge_listing ? 64LL << 20 : -1, how == mode::slow_listing);
                ::close(data);
                // Reset so the cleanup after the loop does not close the descriptor a second time.
                data = -1;
                say("226 listing done\r\n");
            } else if (verb == "RETR" && (how == mode::endless_photo || how == mode::slow_photo)) {
                say("150 Opening BINARY mode data connection\r\n");
                pour(data, -1, how == mode::slow_photo);
                ::close(data);
                data = -1;
                say("226 Transfer complete\r\n");
            } else if (verb == "LIST") {
                say("150 listing\r\n");
                const QByteArray listing = "-rw-r--r-- 1 ftp ftp 5 Jan 1 00:00 x.jpg\r\n";
                ::send(data, listing.constData(), size_t(listing.size()), MSG_NOSIGNAL);
                ::close(data);
                data = -1;
                // The 226 trails the closed data connection by 150 ms, so it reaches the client as
                // a separate read.
                QThread::msleep(150);
                say("226 listing done\r\n");
            } else if (verb == "TYPE") {
                say(how == mode::refused_type ? "504 not that type\r\n" : "200 type set\r\n");
            } else if (verb == "SIZE") {
                // Announces the stored file's size whatever path was asked for.
                say("213 " + QByteArray::number(file.size()) + "\r\n");
            } else if (verb == "RETR" && how == mode::cut_off) {
                // Half the photo, then the camera gives up.
                say("150 Opening BINARY mode data connection\r\n");
                ::send(data, file.constData(), size_t(file.size() / 2), MSG_NOSIGNAL);
                ::close(data);
                data = -1;
                // 426 after half the bytes: the data connection ended cleanly, and only this reply
                // says the transfer failed.
                say("426 Connection closed; transfer aborted.\r\n");
            } else if (verb == "RETR") {
                ::send(data, file.constData(), size_t(file.size()), MSG_NOSIGNAL);
                ::close(data);
                data = -1;
                // The data is sent first, then 150 and 226 together in one send, which gives the
                // single-segment case the client must handle.
                say("150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n");
            } else if (verb == "QUIT") {
                say("221 bye\r\n");
                break;
            } else {
                // Any verb not scripted, or a hostile-mode verb outside its branch, gets 502.
                say("502 not here\r\n");
            }
        }
        if (data >= 0)
            ::close(data);
        ::close(control);
    }

    // Listing-like text on the data connection until the client closes it, `total` bytes are out
    // (-1: no end) or a minute has passed; `slow`: one byte a second.
    static void pour(int data, qint64 total, bool slow)
    {
        // Builds a block a little over 64 KiB by repeating one listing line.
        const QByteArray line = "-rw-r--r-- 1 ftp ftp 5 Jan 1 00:00 filler-of-a-listing-that-goes-on.jpg\r\n";
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += line;
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        // Stops when total bytes are out, after 60 s, or when a send fails because the client
        // closed the connection.
        while ((total < 0 || sent < total) && clock.elapsed() < 60000) {
            // Slow mode sends 1 byte per second. Huge mode trims the last piece to total - sent,
            // so exactly total bytes go out; sent counts what send really accepted, which may be
            // less than length.
            const qint64 length = slow ? 1 : (total < 0 ? block.size() : qMin<qint64>(block.size(), total - sent));
            if (slow)
                QThread::msleep(1000);
            const ssize_t out = ::send(data, block.constData(), size_t(length), MSG_NOSIGNAL);
            if (out <= 0)
                return;
            sent += out;
        }
    }

    mode how;
    QByteArray file;
    int control_listener = -1;
    int data_listener = -1;
    int control = -1;
    QByteArray pending;
    std::thread worker;
};
} // namespace

class test_ftp_client : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The local file is named after the last segment of the remote path. It must match byte for
    // byte, which rules out an ASCII-mode transfer.
    void full_sequence_fetches_photo_unchanged()
    {
        pyftpd server;
        QVERIFY(server.start());
        const QByteArray photo = photo_bytes();
        QVERIFY2(photo.contains('\n') && photo.contains('\r'), "the sample must have bytes an ASCII transfer would alter");
        server.put("DCIM/100MEDIA/DSC00001.JPG", photo);
        QTemporaryDir local;

        // The fetch reaches pyftpd on port 21 although 80 is given here, so this argument is not
        // the FTP port.
        camera_settings camera(pyftpd_address, QStringLiteral("80"));
        const qint64 before = ftplib_session_ms(QStringLiteral("/DCIM/100MEDIA/DSC00001.JPG"));
        QElapsedTimer clock;
        clock.start();
        const QString path = camera.downLoadB4700Photo("/DCIM/100MEDIA/DSC00001.JPG", local.path());
        const qint64 ms = clock.elapsed();
        const qint64 after = ftplib_session_ms(QStringLiteral("/DCIM/100MEDIA/DSC00001.JPG"));
        QCOMPARE(path, local.path() + "/DSC00001.JPG");
        QCOMPARE(read_all(path), photo);
        QVERIFY2(before >= 0 && after >= 0, "the reference session failed");
        // Each step waits for its reply, not for a fixed time: fixed waits alone added up to 900 ms.
        // The same session by Python's client, just before and just after, says what this server on
        // this machine takes right now; the slower of the two is the baseline.
        const qint64 baseline = qMax(before, after);
        qInfo("whole photo fetch: %lld ms; the same session by Python's ftplib: %lld and %lld ms", ms, before, after);
        // The limit is three times the slower reference run, with a floor of 100 ms: a 40 ms
        // baseline allows under 300 ms, a 250 ms baseline under 750 ms.
        QVERIFY2(ms < 3 * qMax<qint64>(baseline, 100),
                 qPrintable(QStringLiteral("%1 ms against a baseline of %2 ms").arg(ms).arg(baseline)));
    }

    void zero_byte_file_gives_empty_local_file()
    {
        pyftpd server;
        QVERIFY(server.start());
        server.put("empty.jpg", QByteArray());
        QTemporaryDir local;
        // A pre-existing file with content shows that an empty download replaces it rather than
        // leaving it.
        QFile stale(local.path() + "/empty.jpg");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("older content");
        stale.close();

        camera_settings camera(pyftpd_address, QStringLiteral("80"));
        const QString path = camera.downLoadB4700Photo("/empty.jpg", local.path());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void login_lists_the_folder_and_reports_every_step()
    {
        pyftpd server;
        QVERIFY(server.start());
        server.put("my photo.jpg", "abc");
        server.put("DSC00002.JPG", "12345");

        ftp_client ftp;
        QSignalSpy info(ftp.info(), &InfoThread::emitInfo);
        ftp.setLogin(pyftpd_address.toLatin1(), "anonymous", "visitorxy@");
        QCOMPARE(ftp.connectAndLogin(), 0);

        QList<QByteArray> names;
        // Each listing line is split into 9 fields with the name last. "my photo.jpg" keeps its
        // space, so the name field takes the rest of the line.
        for (const QList<QByteArray> &line : ftp.listing()) {
            QCOMPARE(line.size(), 9);
            names.append(line.last());
        }
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (QList<QByteArray>{"DSC00002.JPG", "my photo.jpg"}));

        QStringList texts;
        for (const QList<QVariant> &signal : info)
            texts.append(signal.first().toString());
        QVERIFY(texts.contains("USER anonymous\r\n"));
        // The report masks the password as ***.
        QVERIFY(texts.contains("PASS ***\r\n"));
        QVERIFY(texts.contains("TYPE I\r\n"));
        QVERIFY(texts.contains("LIST -al\r\n"));
        // After quit, currentReply holds the server's 221.
        QCOMPARE(ftp.quit(), 0);
        QVERIFY(ftp.currentReply().startsWith("221"));
    }

    // 150 and 226 in one segment: the RETR read keeps the 226, the next read takes it without
    // waiting for the network. The PASV address is ignored: the data goes over the control address.
    void replies_150_and_226_in_one_segment()
    {
        // CR LF and a bare LF in the body would both be altered by a text-mode transfer.
        const QByteArray body("hello\r\nworld\n");
        scripted_ftp server(scripted_ftp::mode::one_segment_retr, body);
        QVERIFY(server.ready());
        QTemporaryDir local;

        ftp_client ftp;
        QSignalSpy info(ftp.info(), &InfoThread::emitInfo);
        ftp.setLogin(scripted_address, "anonymous", "visitorxy@");
        QCOMPARE(ftp.connectAndLogin(), 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ftp.fetch("/x.jpg", local.path() + "/x.jpg"), 0);
        // Under 2 s shows that the client did not wait on the network for a 226 it already held.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ftp.currentReply(), QByteArray("226 Transfer complete\r\n"));
        QCOMPARE(read_all(local.path() + "/x.jpg"), body);
        QCOMPARE(ftp.quit(), 0);
        QCOMPARE(ftp.currentReply(), QByteArray("221 bye\r\n"));

        bool code_error = false;
        // The client reports "state code error!" when a reply code is not the one it expected.
        for (const QList<QVariant> &signal : info)
            code_error |= signal.first().toString() == "state code error!";
        QVERIFY(!code_error);
        // Login lists the folder with its own PASV before the fetch's PASV, SIZE and RETR.
        QCOMPARE(server.commands,
                 (QList<QByteArray>{"USER anonymous", "PASS visitorxy@", "TYPE I", "PASV", "LIST -al", "PASV",
                                    "SIZE /x.jpg", "RETR /x.jpg", "QUIT"}));
    }

    void reply_of_1000_bytes_or_more_is_rejected()
    {
        scripted_ftp server(scripted_ftp::mode::long_greeting, QByteArray("x"));
        QVERIFY(server.ready());
        ftp_client ftp;
        QSignalSpy info(ftp.info(), &InfoThread::emitInfo);
        ftp.setLogin(scripted_address, "anonymous", "visitorxy@");
        // The greeting is refused before USER is sent, yet quit still returns 0.
        QCOMPARE(ftp.connectAndLogin(), -1); // no greeting read, no login
        QCOMPARE(info.first().first().toString(), QStringLiteral("ERROR! Too long information too receive!\n"));
        QCOMPARE(ftp.quit(), 0);
    }

    // A step the server refuses ends the login with -1, and nothing is sent after it but QUIT.
    void refused_login_steps_data()
    {
        // The mode travels as an int and is cast back in the test.
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::newRow("password refused") << int(scripted_ftp::mode::refused_password) << -1
                                          << QList<QByteArray>{"USER anonymous", "PASS visitorxy@", "QUIT"};
        QTest::newRow("binary type refused") << int(scripted_ftp::mode::refused_type) << -1
                                             << QList<QByteArray>{"USER anonymous", "PASS visitorxy@", "TYPE I", "QUIT"};
        // 230 straight after USER means no PASS is sent, and the login goes on to TYPE and the
        // listing.
        QTest::newRow("no password asked for") << int(scripted_ftp::mode::no_password) << 0
                                               << QList<QByteArray>{"USER anonymous", "TYPE I", "PASV", "LIST -al", "QUIT"};
    }

    void refused_login_steps()
    {
        QFETCH(int, how);
        QFETCH(int, result);
        QFETCH(QList<QByteArray>, commands);
        scripted_ftp server(scripted_ftp::mode(how), QByteArray("x"));
        QVERIFY(server.ready());
        ftp_client ftp;
        ftp.setLogin(scripted_address, "anonymous", "visitorxy@");
        QCOMPARE(ftp.connectAndLogin(), result);
        QCOMPARE(ftp.quit(), 0);
        QCOMPARE(server.commands, commands);
    }

    // Through the camera object: a refused login and a transfer cut off at half both give an empty
    // path. The cut-off photo is not kept (not even under its side name), and the earlier copy
    // stays as it was; a refused login never touches the folder.
    void failed_photo_leaves_nothing_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("password refused") << int(scripted_ftp::mode::refused_password) << QStringList{"x.jpg"};
        // In both rows only the pre-existing x.jpg remains, with its old content.
        QTest::newRow("cut off at half") << int(scripted_ftp::mode::cut_off) << QStringList{"x.jpg"};
    }

    void failed_photo_leaves_nothing()
    {
        QFETCH(int, how);
        QFETCH(QStringList, files);
        scripted_ftp server(scripted_ftp::mode(how), photo_bytes());
        QVERIFY(server.ready());
        QTemporaryDir local;
        QFile stale(local.path() + "/x.jpg");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("older content");
        stale.close();

        camera_settings camera(QString::fromLatin1(scripted_address), QStringLiteral("80"));
        QCOMPARE(camera.downLoadB4700Photo("/x.jpg", local.path()), QString());
        QCOMPARE(QDir(local.path()).entryList(QDir::Files), files);
        if (!files.isEmpty())
            QCOMPARE(read_all(local.path() + "/x.jpg"), QByteArray("older content"));
        // RETR is sent only in the cut-off row; a refused password stops the session before any
        // transfer.
        QCOMPARE(server.commands.contains("RETR /x.jpg"), how == int(scripted_ftp::mode::cut_off));
    }

    // A camera that floods or dribbles the listing or the photo: the fetch fails within bounded
    // time, memory stays flat, and neither the photo nor its side file is left.
    void hostile_data_connection_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("logged");
        // Both listing rows hit the same 1 MiB cap, one by never ending and one by 64 MiB.
        QTest::newRow("endless listing") << int(scripted_ftp::mode::endless_listing) << "listing over 1 MiB";
        QTest::newRow("huge listing") << int(scripted_ftp::mode::huge_listing) << "listing over 1 MiB";
        QTest::newRow("slow listing") << int(scripted_ftp::mode::slow_listing) << "listing: under 4096 bytes in 10 s";
        // More than the camera announced (SIZE) is as wrong as less.
        QTest::newRow("endless photo") << int(scripted_ftp::mode::endless_photo) << "bytes announced: transfer given up";
        // The slow rows are cut by the rate rule of 4096 bytes in 10 s, long before pour's own 60
        // s limit.
        QTest::newRow("slow photo") << int(scripted_ftp::mode::slow_photo) << "photo: under 4096 bytes in 10 s";
    }

    void hostile_data_connection()
    {
        QFETCH(int, how);
        QFETCH(QString, logged);
        scripted_ftp server(scripted_ftp::mode(how), photo_bytes());
        QVERIFY(server.ready());
        QTemporaryDir local;
        camera_settings camera(QString::fromLatin1(scripted_address), QStringLiteral("80"));

        // The client reports on standard output: read it back from a file.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushing before dup2 keeps earlier buffered output out of the capture; the flush at 654
        // pushes the client's output into it before stdout is restored.
        std::fflush(stdout);
        const int saved_stdout = ::dup(STDOUT_FILENO);
        ::dup2(capture.handle(), STDOUT_FILENO);
        resident_memory memory;
        // Resident memory before the fetch; the peak after it gives the growth the fetch caused.
        const qint64 before = resident_memory::now_bytes();
        QElapsedTimer clock;
        clock.start();
        const QString path = camera.downLoadB4700Photo("/x.jpg", local.path());
        const qint64 ms = clock.elapsed();
        std::fflush(stdout);
        ::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        const qint64 peak = memory.peak();
        capture.seek(0);
        const QByteArray said = capture.readAll();
        qInfo("%s: gave up after %lld ms; resident %lld MB before, peak %lld MB", QTest::currentDataTag(), ms,
              before >> 20, peak >> 20);

        QCOMPARE(path, QString());
        // The fetch must give up within 45 s, while pour would go on for 60 s.
        QVERIFY2(ms < 45000, qPrintable(QString::number(ms)));
        // Growth stays under 100 MiB even though the huge listing offers 64 MiB, which shows that
        // the listing is capped and not held whole.
        QVERIFY2(peak - before < 100 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));
        QVERIFY2(said.contains(logged.toUtf8()), said.right(2000).constData());
        // No file is left at all: neither the photo nor any side file.
        QCOMPARE(QDir(local.path()).entryList(QDir::Files), QStringList{});
    }

    // The path as the photo search returns it ends with the camera's CR: it must not reach RETR.
    void line_end_of_a_searched_path_stays_off_the_wire()
    {
        const QByteArray photo = photo_bytes();
        scripted_ftp server(scripted_ftp::mode::one_segment_retr, photo);
        QVERIFY(server.ready());
        QTemporaryDir local;
        camera_settings camera(QString::fromLatin1(scripted_address), QStringLiteral("80"));
        // The trailing CR is stripped both from the commands sent and from the local file name.
        const QString path = camera.downLoadB4700Photo("/x.jpg\r", local.path());
        QCOMPARE(path, local.path() + "/x.jpg");
        QCOMPARE(read_all(path), photo);
        QVERIFY(server.commands.contains("RETR /x.jpg"));
        QVERIFY(server.commands.contains("SIZE /x.jpg"));
    }

    // What the FTP session writes (reports and standard output) never holds the password.
    void session_log_has_no_password()
    {
        pyftpd server;
        QVERIFY(server.start());
        server.put("a.jpg", "abc");
        QTemporaryDir local;
        QTemporaryFile captured;
        QVERIFY(captured.open());

        ftp_client ftp;
        QSignalSpy info(ftp.info(), &InfoThread::emitInfo);
        std::fflush(stdout);
        // Descriptor 1 is standard output; it is saved so it can be restored after the session.
        const int saved = ::dup(1);
        ::dup2(captured.handle(), 1);
        ftp.setLogin(pyftpd_address.toLatin1(), "anonymous", "s3cr3t-word");
        const int login = ftp.connectAndLogin();
        const int fetched = ftp.fetch("/a.jpg", local.path() + "/a.jpg");
        ftp.quit();
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        QCOMPARE(login, 0);
        QCOMPARE(fetched, 0);

        // Reading from the start is enough here, since nothing has moved the QTemporaryFile's own
        // position, even though writes went through the duplicated descriptor.
        QByteArray everything = captured.readAll();
        for (const QList<QVariant> &signal : info)
            everything += signal.first().toString().toUtf8();
        QVERIFY(everything.contains("PASS ***"));
        QVERIFY(everything.contains("RETR /a.jpg"));
        // On failure the whole captured text is printed, which never includes the real password
        // when the check passes.
        QVERIFY2(!everything.contains("s3cr3t"), everything.constData());
    }

    void unreachable_camera()
    {
        ftp_client ftp;
        ftp.setLogin(unreachable_address.toLatin1(), "anonymous", "visitorxy@");
        QElapsedTimer clock;
        clock.start();
        // With no server at this address, login must fail within 6 s rather than wait on a long
        // connect timeout.
        QCOMPARE(ftp.connectAndLogin(), -1);
        QVERIFY(clock.elapsed() < 6000);

        QTemporaryDir local;
        camera_settings camera(unreachable_address, QStringLiteral("80"));
        QCOMPARE(camera.downLoadB4700Photo("/DCIM/100MEDIA/DSC00009.JPG", local.path()), QString());
        QVERIFY(QDir(local.path()).entryList(QDir::Files).isEmpty());
    }

    void host_names_are_not_resolved()
    {
        ftp_client ftp;
        ftp.setLogin("localhost", "anonymous", "visitorxy@");
        // A host name is refused with -1 even though localhost would name a loopback address.
        QCOMPARE(ftp.connectAndLogin(), -1);
    }
};

// Runs the private slots in declaration order under a QCoreApplication, and each _data slot feeds
// rows to the slot of the same name.
QTEST_GUILESS_MAIN(test_ftp_client)
#include "test_ftp_client.moc"
