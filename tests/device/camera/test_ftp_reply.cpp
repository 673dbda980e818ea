#include "camera/ftp_reply.h"

#include <QtTest>

using lines_t = QList<QList<QByteArray>>;
Q_DECLARE_METATYPE(lines_t)

// The FTP client's byte parsers: reply code, where one reply ends, the PASV port and the listing.
class test_ftp_reply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reply_code_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::newRow("single line") << QByteArray("220 ready\r\n") << 220;
        QTest::newRow("multi-line start") << QByteArray("230-Welcome\r\n230 ok\r\n") << 230;
        QTest::newRow("no text") << QByteArray("221") << 221;
        QTest::newRow("text before digits") << QByteArray("hello 220") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("long digit run") << QByteArray(900, '9') << -1;
    }

    void reply_code()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QCOMPARE(ftp_reply::reply_code(reply), code);
    }

    void reply_length_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("length");
        QTest::newRow("one line") << QByteArray("220 ready\r\n") << 11;
        QTest::newRow("line not ended yet") << QByteArray("220 rea") << 0;
        QTest::newRow("150 and 226 together") << QByteArray("150 Opening data\r\n226 Transfer complete\r\n") << 18;
        QTest::newRow("multi-line, whole") << QByteArray("230-Welcome\r\n230-more\r\n230 ok\r\n226 x\r\n") << 31;
        QTest::newRow("multi-line, closing line missing") << QByteArray("230-Welcome\r\n230-more\r\n") << 0;
        QTest::newRow("multi-line, other code inside") << QByteArray("220-a\r\n331 b\r\n220 c\r\n") << 21;
        QTest::newRow("bare LF ends a line") << QByteArray("221 bye\n") << 8;
        QTest::newRow("not a reply: one line") << QByteArray("hello\r\nmore") << 7;
        QTest::newRow("nothing") << QByteArray() << 0;
    }

    void reply_length()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, length);
        QCOMPARE(ftp_reply::reply_length(received), length);
    }

    void pasv_port_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("port");
        QTest::newRow("worked example") << QByteArray("227 Entering Passive Mode (192,168,42,108,19,137)\r\n") << 5001;
        QTest::newRow("no closing bracket") << QByteArray("227 (127,0,0,1,4,1") << 1025;
        QTest::newRow("only text before ) counts") << QByteArray("227 (1,2,3,4,5,6) 7,8") << 1286;
        QTest::newRow("spaces in the numbers") << QByteArray("227 ( 127, 0, 0, 1, 200, 10 )") << 51210;
        QTest::newRow("too few commas") << QByteArray("227 Entering Passive Mode (127,0,0,1,19)") << -1;
        QTest::newRow("empty p2") << QByteArray("227 (127,0,0,1,19,)") << -1;
        QTest::newRow("byte out of range") << QByteArray("227 (127,0,0,1,300,1)") << -1;
        QTest::newRow("huge digits") << QByteArray("227 (1,1,1,1,") + QByteArray(990, '7') + ",1)" << -1;
        QTest::newRow("port zero") << QByteArray("227 (1,1,1,1,0,0)") << -1;
        QTest::newRow("not a PASV reply") << QByteArray("500 what?\r\n") << -1;
    }

    void pasv_port()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, port);
        QCOMPARE(ftp_reply::pasv_port(reply), port);
    }

    void split_listing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<lines_t>("lines");
        QTest::newRow("name with a space stays whole")
            << QByteArray("-rw-r--r-- 1 root root 1024 Jan 1 00:00 my photo.jpg\r\n")
            << lines_t{{"-rw-r--r--", "1", "root", "root", "1024", "Jan", "1", "00:00", "my photo.jpg"}};
        QTest::newRow("runs of spaces collapse")
            << QByteArray("drwxr-xr-x   2 ftp  ftp     4096 Feb 10  2020 DCIM\r\n")
            << lines_t{{"drwxr-xr-x", "2", "ftp", "ftp", "4096", "Feb", "10", "2020", "DCIM"}};
        QTest::newRow("text after the last CR LF dropped")
            << QByteArray("a b\r\nc d") << lines_t{{"a", "b"}};
        QTest::newRow("bare LF does not split")
            << QByteArray("a\nb\r\n") << lines_t{{"a\nb"}};
        QTest::newRow("two lines")
            << QByteArray("x\r\ny z\r\n") << lines_t{{"x"}, {"y", "z"}};
        QTest::newRow("nothing") << QByteArray() << lines_t{};
    }

    void split_listing()
    {
        QFETCH(QByteArray, text);
        QFETCH(lines_t, lines);
        QCOMPARE(ftp_reply::split_listing(text), lines);
    }
};

QTEST_GUILESS_MAIN(test_ftp_reply)
#include "test_ftp_reply.moc"
