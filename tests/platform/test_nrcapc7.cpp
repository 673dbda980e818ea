/*
 * Tests the C7 platform client against platform_sim: login, the paged device tree and sub-domains,
 * upload streams with resent blocks, TLS trust, time-outs and hostile answers. initTestCase()
 * initialises the library once for every case. It also installs capture(), which appends each
 * logged message to captured_log before forwarding it, so a case can clear the list, make a call
 * and check what the client logged. Each case listens on a loopback address of its own.
 */
#include "platform_fixture.h"

#include "resident_memory.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <thread>

// The platform client against the simulator's platform server: logins, the device tree, streams
// and blocks, TLS, and the time-out of every call.
namespace
{
const QString plain_address = QStringLiteral("127.0.8.10");
const QString tls_address = QStringLiteral("127.0.8.11");
const QString silent_address = QStringLiteral("127.0.8.12");
const QString hostile_address = QStringLiteral("127.0.25.10");

QStringList captured_log;
QtMessageHandler previous_handler = nullptr;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The message is kept and then passed on, so it still reaches the test output.
    captured_log << text;
    previous_handler(type, context, text);
}

QString text_of(int (*getter)(C7HANDLE, char *), C7HANDLE handle)
{
    // The buffer is zero-filled; a failed getter yields "<failed>", so a comparison shows the
    // failure.
    char buffer[C7_NAME_LEN] = {};
    return getter(handle, buffer) == C7_OK ? QString::fromLocal8Bit(buffer) : QStringLiteral("<failed>");
}
} // namespace

class test_nrcapc7 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Static, so the buffer stays alive for every later test function.
        static std::vector<char> buffer(1024 * 1024);
        QCOMPARE(C7_Initialize(buffer.data(), unsigned(buffer.size())), C7_OK);
        previous_handler = qInstallMessageHandler(capture);
    }

    void login_direct_and_through_gateway()
    {
        platform_sim sim(plain_address);
        QVERIFY2(sim.started, qPrintable(sim.server.error_text()));
        const QByteArray address = sim.address_text().toLatin1();
        C7HANDLE direct = nullptr;
        C7HANDLE gated = nullptr;
        QCOMPARE(C7_Open(address, "admin", "admin", "system", &direct), C7_OK);
        QCOMPARE(C7_OpenByGateway(address, "admin", "admin", "system", &gated), C7_OK);
        // The server records the login paths in call order.
        QCOMPARE(sim.server.logins(), (QStringList{"direct admin", "gateway admin"}));
        QCOMPARE(sim.server.open_sessions(), 2);
        QCOMPARE(C7_Close(direct), C7_OK);
        QCOMPARE(C7_Close(gated), C7_OK);
        // Closing both handles ends both sessions on the server.
        QCOMPARE(sim.server.open_sessions(), 0);

        // Set to non-null first, so the check below proves that a refused Open writes null.
        C7HANDLE refused = reinterpret_cast<C7HANDLE>(1);
        QCOMPARE(C7_Open(address, "admin", "wrong", "system", &refused), C7_ERR_AUTH);
        QCOMPARE(refused, C7HANDLE(nullptr));
        // A wrong last argument is refused like a wrong password.
        QCOMPARE(C7_Open(address, "admin", "admin", "other", &refused), C7_ERR_AUTH);
        // Nothing listens on this port.
        QCOMPARE(C7_Open("127.0.8.10:9", "admin", "admin", "system", &refused), C7_ERR_NETWORK);
        // The rejected password appears in no logged line.
        for (const QString &line : qAsConst(captured_log))
            QVERIFY2(!line.contains(QLatin1String("wrong")), qPrintable(line));
    }

    void device_tree_pages_domains_and_resources()
    {
        platform_sim sim(plain_address);
        QVERIFY(sim.started);
        C7HANDLE session = nullptr;
        QCOMPARE(C7_Open(sim.address_text().toLatin1(), "admin", "admin", "system", &session), C7_OK);
        int single = -1;
        QCOMPARE(C7_GetPlatformType(session, &single), C7_OK);
        QCOMPARE(single, 0);

        // 130 units: one full page, then a short one that ends the walk.
        QList<C7HANDLE> units;
        C7HANDLE page[C7_PAGE_SIZE];
        QList<unsigned> page_sizes;
        // A page shorter than C7_PAGE_SIZE ends the walk: 130 units give 100 then 30, and an exact
        // multiple would end with an empty page.
        for (unsigned start = 0;;) {
            unsigned count = C7_PAGE_SIZE;
            QCOMPARE(C7_ForkPUList(session, page, &count, start), C7_OK);
            page_sizes << count;
            for (unsigned i = 0; i < count; ++i)
                units << page[i];
            if (count < C7_PAGE_SIZE)
                break;
            start += count;
        }
        QCOMPARE(page_sizes, (QList<unsigned>{100, 30}));
        // Numbering starts at 1: index 0 is "PU00001" and index 129 is "unit 130".
        QCOMPARE(text_of(C7_GetResourcePUID, units[0]), QStringLiteral("PU00001"));
        QCOMPARE(text_of(C7_GetResourceName, units[129]), QStringLiteral("unit 130"));
        QCOMPARE(text_of(C7_GetResourceType, units[0]), QStringLiteral("SELF"));
        int usable = -1;
        // Index 9 is the tenth unit, the first offline one.
        QCOMPARE(C7_GetResourceUsable(units[9], &usable), C7_OK);
        QCOMPARE(usable, 0); // every tenth unit is offline
        QCOMPARE(C7_GetResourceUsable(units[0], &usable), C7_OK);
        QCOMPARE(usable, 1);

        C7HANDLE children[8];
        // In: capacity 8; out: the 2 resources returned.
        unsigned n = 8;
        QCOMPARE(C7_ForkPUResource(units[0], children, &n), C7_OK);
        QCOMPARE(n, 2u);
        QCOMPARE(text_of(C7_GetResourceType, children[0]), QStringLiteral("SC"));
        QCOMPARE(text_of(C7_GetResourceType, children[1]), QStringLiteral("IV"));
        // A resource carries the PUID of the unit it belongs to.
        QCOMPARE(text_of(C7_GetResourcePUID, children[0]), QStringLiteral("PU00001"));

        char domains[8][C7_NAME_LEN];
        unsigned domain_count = 8;
        QCOMPARE(C7_GetSubDomain(session, domains, &domain_count), C7_OK);
        QCOMPARE(domain_count, 2u);
        QCOMPARE(QByteArray(domains[1]), QByteArray("west"));
        unsigned count = C7_PAGE_SIZE;
        QCOMPARE(C7_ForkSubDomainPUList(session, domains[1], page, &count, 0), C7_OK);
        QCOMPARE(count, 3u);
        QCOMPARE(text_of(C7_GetResourcePUID, page[2]), QStringLiteral("west-PU03"));
        count = C7_PAGE_SIZE;
        // An unknown domain is reported as no resource.
        QCOMPARE(C7_ForkSubDomainPUList(session, "north", page, &count, 0), C7_ERR_NO_RESOURCE);

        // A handle of the wrong kind is refused, not followed.
        QCOMPARE(C7_GetResourceUsable(session, &usable), C7_ERR_PARAM);
        QCOMPARE(C7_GetPlatformType(units[0], &single), C7_ERR_PARAM);
        QCOMPARE(C7_Close(session), C7_OK);
    }

    void single_unit_platform()
    {
        platform_options options;
        // With single_unit the platform type is 1, and ForkOnePU with an empty PUID returns the
        // one unit.
        options.single_unit = true;
        platform_sim sim(plain_address, 9866, options);
        QVERIFY(sim.started);
        C7HANDLE session = nullptr;
        QCOMPARE(C7_Open(sim.address_text().toLatin1(), "admin", "admin", "system", &session), C7_OK);
        int single = 0;
        QCOMPARE(C7_GetPlatformType(session, &single), C7_OK);
        QCOMPARE(single, 1);
        C7HANDLE unit = nullptr;
        QCOMPARE(C7_ForkOnePU(session, "", &unit), C7_OK);
        QCOMPARE(text_of(C7_GetResourcePUID, unit), QStringLiteral("PU00001"));
        QCOMPARE(C7_Close(session), C7_OK);
    }

    // The protocol's block rules seen from the client: numbering, resend, the closing block.
    void stream_blocks_and_resend()
    {
        platform_sim sim(plain_address);
        QVERIFY(sim.started);
        C7HANDLE session = nullptr;
        C7HANDLE target = sim.login_and_pick_storage(&session);
        QVERIFY(target);
        C7HANDLE stream = nullptr;
        QCOMPARE(C7_SC_UploadFile(session, target, 100, 200, "", "Upload", "jpg", &stream), C7_OK);
        QCOMPARE(C7_SendUpLoadFile(stream, "abc", 3), C7_OK);
        // The server asks for the next block to be resent: the client returns C7_RESEND and the
        // caller sends the same block again.
        sim.server.set_resend(1);
        QCOMPARE(C7_SendUpLoadFile(stream, "def", 3), C7_RESEND);
        QCOMPARE(C7_SendUpLoadFile(stream, "def", 3), C7_OK);
        // A zero-length block closes the upload.
        QCOMPARE(C7_SendUpLoadFile(stream, nullptr, 0), C7_OK);
        QCOMPARE(C7_StopStream(stream), C7_OK);
        // "def" is stored once, so the resent block was not appended twice.
        QCOMPARE(sim.stored(0), QByteArray("abcdef"));
        const auto record = sim.server.streams().value(0);
        QCOMPARE(record.blocks, (QList<int>{3, 3, 0}));
        // Three accepted blocks but four sends: the resent attempt counts as a send.
        QCOMPARE(record.sends, 4);

        // The unit itself ("SELF") takes no upload.
        C7HANDLE units[C7_PAGE_SIZE];
        unsigned count = C7_PAGE_SIZE;
        QCOMPARE(C7_ForkPUList(session, units, &count, 0), C7_OK);
        // The "SELF" handle of the unit is refused as an upload target.
        QCOMPARE(C7_SC_UploadFile(session, units[0], 100, 200, "", "Upload", "jpg", &stream), C7_ERR_REFUSED);
        QCOMPARE(C7_Close(session), C7_OK);
    }

    void tls_with_the_tests_own_authority()
    {
        test_certificates certificates;
        QVERIFY(certificates.make(tls_address));
        platform_options options;
        options.tls_certificate = certificates.read(QStringLiteral("server.pem"));
        options.tls_key = certificates.read(QStringLiteral("server.key"));
        platform_sim sim(tls_address, 9866, options);
        QVERIFY2(sim.started, qPrintable(sim.server.error_text()));

        // Trusted through the configured authority: login and an upload over TLS.
        C7_SetCAFile(certificates.ca_file().toLocal8Bit().constData());
        C7HANDLE session = nullptr;
        C7HANDLE target = sim.login_and_pick_storage(&session, QStringLiteral("https://"));
        QVERIFY(target);
        C7HANDLE stream = nullptr;
        QCOMPARE(C7_SC_UploadFile(session, target, 1, 2, "", "Upload", "jpg", &stream), C7_OK);
        // 7000 bytes sent in one block must arrive intact over TLS.
        const QByteArray photo(7000, 'p');
        QCOMPARE(C7_SendUpLoadFile(stream, photo.constData(), unsigned(photo.size())), C7_OK);
        QCOMPARE(C7_SendUpLoadFile(stream, nullptr, 0), C7_OK);
        QCOMPARE(C7_StopStream(stream), C7_OK);
        QCOMPARE(C7_Close(session), C7_OK);
        QCOMPARE(sim.stored(0), photo);

        // The system store does not know the test authority: refused, with a clear log line.
        C7_SetCAFile(nullptr);
        captured_log.clear();
        C7HANDLE refused = nullptr;
        const QByteArray address = "https://" + sim.address_text().toLatin1();
        QCOMPARE(C7_Open(address, "admin", "admin", "system", &refused), C7_ERR_TLS);
        const QString log = captured_log.join(QLatin1Char('\n'));
        // The log line names the refused address and mentions the certificate.
        QVERIFY2(log.contains(QLatin1String("TLS connection to https://127.0.8.11:9866 refused")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("certificate")), qPrintable(log));

        // Trusted authority, but the certificate names another address.
        QVERIFY(certificates.issue(QStringLiteral("other"), QStringLiteral("127.0.8.13")));
        platform_options elsewhere = options;
        elsewhere.tls_certificate = certificates.read(QStringLiteral("other.pem"));
        elsewhere.tls_key = certificates.read(QStringLiteral("other.key"));
        {
            // Port 9867, because the first server still holds 9866 on the same address.
            platform_sim misnamed(tls_address, 9867, elsewhere);
            QVERIFY(misnamed.started);
            C7_SetCAFile(certificates.ca_file().toLocal8Bit().constData());
            captured_log.clear();
            QCOMPARE(C7_Open("https://" + misnamed.address_text().toLatin1(), "admin", "admin", "system", &refused),
                     C7_ERR_TLS);
            QVERIFY2(captured_log.join('\n').contains(QLatin1String("refused")), qPrintable(captured_log.join('\n')));
            // The handshake failed before any login reached the server.
            QVERIFY(misnamed.server.logins().isEmpty());
            C7_SetCAFile(nullptr);
        }

        // A plain-HTTP login to the TLS port fails instead of hanging.
        QCOMPARE(C7_Open(sim.address_text().toLatin1(), "admin", "admin", "system", &refused), C7_ERR_NETWORK);
        // Still only the one TLS login: the plain attempt never registered.
        QCOMPARE(sim.server.logins(), QStringList{"direct admin"});
    }

    // A platform that accepts the connection and never answers: the call ends with its time-out.
    void every_call_has_a_time_out()
    {
        // No event loop runs while C7_Open blocks, so the connection is only queued and nothing
        // answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress(silent_address), 9866));
        QElapsedTimer clock;
        clock.start();
        C7HANDLE session = nullptr;
        QCOMPARE(C7_Open("127.0.8.12:9866", "admin", "admin", "system", &session), C7_ERR_NETWORK);
        // 9 to 30 s: the call waits about its time-out, not forever.
        QVERIFY2(clock.elapsed() >= 9000 && clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    // A platform whose answers never end, announce 8 GiB or come a byte a second: the call fails
    // within its bounds, says why, and the process's resident memory stays flat.
    void hostile_platform_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logged");
        // Columns: the hostile mode as int, the expected result code and a fragment the log must
        // contain.
        QTest::newRow("endless") << int(hostile_answer::endless) << C7_ERR_PROTOCOL << "answer over 1 MiB: request given up";
        QTest::newRow("huge") << int(hostile_answer::huge) << C7_ERR_PROTOCOL << "answer over 1 MiB: request given up";
        QTest::newRow("slow") << int(hostile_answer::slow) << C7_ERR_NETWORK << "failed: ";
    }

    void hostile_platform()
    {
        QFETCH(int, mode);
        QFETCH(int, code);
        QFETCH(QString, logged);
        platform_sim sim(hostile_address);
        QVERIFY2(sim.started, qPrintable(sim.server.error_text()));
        sim.server.set_hostile(hostile_answer::mode(mode));
        captured_log.clear();

        // The call blocks without an event loop: a thread of its own watches the figure.
        const qint64 before = resident_memory::now_bytes();
        // Starts at the figure before the call; the watcher only raises it.
        std::atomic<qint64> peak{before};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                peak = qMax(peak.load(), resident_memory::now_bytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer clock;
        clock.start();
        C7HANDLE session = nullptr;
        const QByteArray target = (hostile_address + ":9866").toLatin1();
        const int result = C7_Open(target.constData(), "admin", "admin", "system", &session);
        const qint64 ms = clock.elapsed();
        // Set after the call returns, then join() waits for the last sample.
        done = true;
        watcher.join();
        qInfo("%s: code %d after %lld ms; resident %lld MB before, peak %lld MB", QTest::currentDataTag(), result, ms,
              before >> 20, peak.load() >> 20);

        QCOMPARE(result, code);
        QVERIFY2(ms < 30000, qPrintable(QString::number(ms)));
        // Less than 100 MiB of growth: the client did not buffer the 8 GiB announced.
        QVERIFY2(peak - before < 100 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));
        QVERIFY2(captured_log.join('\n').contains(logged), qPrintable(captured_log.join('\n')));

        sim.server.set_hostile(hostile_answer::off);
        // With hostile answers off, a login on the same address succeeds after the failed call.
        QCOMPARE(C7_Open(target.constData(), "admin", "admin", "system", &session), C7_OK);
        C7_Close(session);
    }
};

QTEST_GUILESS_MAIN(test_nrcapc7)
#include "test_nrcapc7.moc"
