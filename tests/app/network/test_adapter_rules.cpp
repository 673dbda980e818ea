/*
 * Unit tests for the adapter_rules functions, fed with captured tool output rather than a live
 * machine. The JSON of `ip -j -4 addr` and `ip -j -4 route` becomes one adapter_info per IPv4
 * adapter; `nmcli -t` device lines and Windows `ipconfig` text are parsed too. The command lists
 * for ip, nmcli and netsh are checked argument by argument. Each command is a program plus an
 * argument list, and whole lists are compared, so the order of commands and of arguments matters.
 */
#include "adapter_rules.h"

#include <QtTest>

using namespace adapter_rules;

namespace {

// `ip -j -4 addr show` of a machine with loopback, one wired adapter with two addresses, a second adapter, and
// a bridge that has only an IPv6 address (so no IPv4 entry).
const QByteArray addr_answer = R"([{"ifindex":1,"ifname":"lo","flags":["LOOPBACK","UP","LOWER_UP"],"addr_info":[
 {"family":"inet","local":"127.0.0.1","prefixlen":8,"scope":"host","label":"lo"}]},
 {"ifindex":4,"ifname":"eth0","flags":["BROADCAST","MULTICAST","UP","LOWER_UP"],"addr_info":[
 {"family":"inet","local":"192.0.2.2","prefixlen":24,"broadcast":"192.0.2.255","scope":"global","label":"eth0"},
 {"family":"inet","local":"198.51.100.7","prefixlen":25,"scope":"global","label":"eth0"}]},
 {"ifindex":5,"ifname":"wlan0","flags":["BROADCAST","MULTICAST","UP"],"addr_info":[
 {"family":"inet","local":"203.0.113.9","prefixlen":16,"scope":"global","label":"wlan0"}]},
 {"ifindex":6,"ifname":"br0","flags":["BROADCAST"],"addr_info":[]}])";
// There are three default routes, two of them on eth0 with metrics 100 and 20, so the parser has
// to pick one per adapter; wlan0 has only the one via 203.0.113.1.
const QByteArray route_answer = R"([{"dst":"default","gateway":"192.0.2.1","dev":"eth0","metric":100,"flags":[]},
 {"dst":"default","gateway":"192.0.2.254","dev":"eth0","metric":20,"flags":[]},
 {"dst":"default","gateway":"203.0.113.1","dev":"wlan0","metric":600,"flags":[]}])";

} // namespace

class test_adapter_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ip_answers_give_one_entry_per_ipv4_adapter()
    {
        QList<adapter_info> adapters;
        QString error;
        QVERIFY(parse_ip_json(addr_answer, route_answer, &adapters, &error));
        const QList<adapter_info> expected{
            {QStringLiteral("eth0"), QStringLiteral("192.0.2.2"), QStringLiteral("255.255.255.0"),
             QStringLiteral("192.0.2.254")}, // the lower metric is the gateway in use
            {QStringLiteral("wlan0"), QStringLiteral("203.0.113.9"), QStringLiteral("255.255.0.0"),
             QStringLiteral("203.0.113.1")}};
        QCOMPARE(adapters, expected);

        // With no routes at all, the adapters are still listed and only their gateway is left
        // empty.
        QVERIFY(parse_ip_json(addr_answer, "[]\n", &adapters, &error));
        QCOMPARE(adapters.size(), 2);
        QVERIFY(adapters[0].gateway.isEmpty());
        // An empty address list yields no adapters, and in that case an empty route answer is
        // accepted as well.
        QVERIFY(parse_ip_json("[]", "", &adapters, &error));
        QVERIFY(adapters.isEmpty());
    }

    // Each row must make parse_ip_json return false with a message. The rows are plain `ip addr`
    // text, an object where an array is expected, a route answer cut after 40 bytes, and an empty
    // address answer.
    void ip_answers_that_are_not_json_are_errors_data()
    {
        QTest::addColumn<QByteArray>("addr");
        QTest::addColumn<QByteArray>("route");
        QTest::newRow("text instead of json") << QByteArray("1: lo: <LOOPBACK,UP>") << QByteArray("[]");
        QTest::newRow("object") << QByteArray("{}") << QByteArray("[]");
        QTest::newRow("route cut off") << addr_answer << route_answer.left(40);
        QTest::newRow("nothing") << QByteArray() << QByteArray("[]");
    }

    void ip_answers_that_are_not_json_are_errors()
    {
        QFETCH(QByteArray, addr);
        QFETCH(QByteArray, route);
        QList<adapter_info> adapters;
        QString error;
        QVERIFY(!parse_ip_json(addr, route, &adapters, &error));
        QVERIFY(!error.isEmpty());
    }

    void ip_commands_add_first_and_take_default_route_metric_one()
    {
        const QList<ip_address_entry> old = parse_ip_addresses(addr_answer, QStringLiteral("eth0"));
        QCOMPARE(old.size(), 2);
        // Only the two eth0 defaults come back; the wlan0 route is left out.
        const auto routes = parse_default_routes(route_answer, QStringLiteral("eth0"));
        QCOMPARE(routes.size(), 2);
        // The new address is put in before anything is removed, so the adapter always holds one.
        // Every old address except the kept one is then deleted, and the new default route goes in
        // at metric 1. Each old eth0 default is deleted with its own gateway and metric.
        const QList<adapter_command> commands = ip_set_address_commands(
            QStringLiteral("eth0"), QStringLiteral("198.51.100.7"), 25, QStringLiteral("198.51.100.1"), old, routes);
        auto ip = [](const char *line) {
            return adapter_command{QStringLiteral("ip"), QString::fromLatin1(line).split(QLatin1Char(' '))};
        };
        const QList<adapter_command> expected{
            ip("-4 addr replace 198.51.100.7/25 dev eth0"),
            ip("-4 addr del 192.0.2.2/24 dev eth0"), // the address kept is not removed
            ip("-4 route replace default via 198.51.100.1 dev eth0 metric 1"),
            ip("-4 route del default via 192.0.2.1 dev eth0 metric 100"),
            ip("-4 route del default via 192.0.2.254 dev eth0 metric 20"),
        };
        QCOMPARE(commands, expected);

        // An adapter name is one argument whatever it contains: nothing goes through a shell.
        const QList<adapter_command> odd =
            ip_set_address_commands(QStringLiteral("a b;rm"), QStringLiteral("10.0.0.2"), 8, QStringLiteral("10.0.0.1"),
                                    {}, {{QStringLiteral("10.0.0.1"), 1}});
        QCOMPARE(odd.size(), 2);
        QCOMPARE(odd[0].arguments.last(), QStringLiteral("a b;rm"));
    }

    void gateway_reachability_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("same /24") << "10.1.2.3" << 24 << "10.1.2.1" << true;
        QTest::newRow("other /24") << "10.1.2.3" << 24 << "10.1.3.1" << false;
        QTest::newRow("/25 upper half") << "10.1.2.200" << 25 << "10.1.2.100" << false;
        QTest::newRow("/16") << "10.1.2.3" << 16 << "10.1.250.1" << true;
        QTest::newRow("/0") << "10.1.2.3" << 0 << "203.0.113.1" << true;
        QTest::newRow("bad gateway") << "10.1.2.3" << 24 << "10.1.2" << false;
    }

    void gateway_reachability()
    {
        QFETCH(QString, ip);
        QFETCH(int, prefix);
        QFETCH(QString, gateway);
        QFETCH(bool, reachable);
        QCOMPARE(gateway_in_subnet(ip, prefix, gateway), reachable);
    }

    // These rows show which states yield a profile name: plain "connected" does. "connected
    // (externally)", "unmanaged" and "disconnected" give an empty name, and so does an adapter
    // absent from the list. The wifi row checks that the escaped `\:` and `\\` come back as a
    // plain colon and backslash.
    void nmcli_terse_answers_data()
    {
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QString>("connection");
        QTest::newRow("managed") << "enp3s0" << "Wired connection 1";
        QTest::newRow("escaped colon") << "wlp2s0" << "Home:5G \\ guest";
        QTest::newRow("only watched by NetworkManager") << "docker0" << "";
        QTest::newRow("unmanaged") << "veth9" << "";
        QTest::newRow("disconnected, no profile") << "enp4s0" << "";
        QTest::newRow("unknown adapter") << "eth7" << "";
    }

    void nmcli_terse_answers()
    {
        QFETCH(QString, adapter);
        QFETCH(QString, connection);
        // `nmcli -t -f DEVICE,TYPE,STATE,CONNECTION device` as NetworkManager 1.42 prints it.
        const QString answer = QStringLiteral("enp3s0:ethernet:connected:Wired connection 1\n"
                                              "wlp2s0:wifi:connected:Home\\:5G \\\\ guest\n"
                                              "docker0:bridge:connected (externally):docker0\n"
                                              "veth9:ethernet:unmanaged:--\n"
                                              "enp4s0:ethernet:disconnected:--\n"
                                              "lo:loopback:unmanaged:--\n");
        // Six lines give six devices, loopback and unmanaged ones included, so the choice of which
        // device has a usable profile is made in nm_connection_for.
        const QList<nm_device> devices = parse_nm_devices(answer);
        QCOMPARE(devices.size(), 6);
        QCOMPARE(nm_connection_for(devices, adapter), connection);
    }

    void nmcli_commands()
    {
        // The address and gateway go into the profile as manual IPv4 with route metric 1. `device
        // reapply` then applies the changed profile to the adapter.
        const QList<adapter_command> commands = nmcli_set_address_commands(
            QStringLiteral("Wired connection 1"), QStringLiteral("enp3s0"), QStringLiteral("10.2.0.5"), 16,
            QStringLiteral("10.2.0.1"));
        const QList<adapter_command> expected{
            {QStringLiteral("nmcli"),
             {"connection", "modify", "id", "Wired connection 1", "ipv4.method", "manual", "ipv4.addresses",
              "10.2.0.5/16", "ipv4.gateway", "10.2.0.1", "ipv4.route-metric", "1"}},
            {QStringLiteral("nmcli"), {"device", "reapply", "enp3s0"}}};
        QCOMPARE(commands, expected);
    }

    void ipconfig_answers()
    {
        // Spaces around the values are dropped, and the adapter's name is its header line without
        // the colon. The wireless adapter, which has no IPv4 address, gives no entry.
        const QString answer = QStringLiteral(
            "\r\nWindows IP Configuration\r\n\r\n\r\n"
            "Ethernet adapter Ethernet 2:\r\n\r\n"
            "   Connection-specific DNS Suffix  . : \r\n"
            "   Link-local IPv6 Address . . . . . : fe80::1%12\r\n"
            "   IPv4 Address. . . . . . . . . . . : 192.0.2.20 \r\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
            "   Default Gateway . . . . . . . . . :  192.0.2.1\r\n\r\n"
            "Wireless LAN adapter WLAN:\r\n\r\n"
            "   Media State . . . . . . . . . . . : Media disconnected\r\n");
        const QList<adapter_info> expected{{QStringLiteral("Ethernet adapter Ethernet 2"), QStringLiteral("192.0.2.20"),
                                            QStringLiteral("255.255.255.0"), QStringLiteral("192.0.2.1")}};
        QCOMPARE(parse_ipconfig(answer), expected);
        // A header with no fields beneath it produces nothing.
        QVERIFY(parse_ipconfig(QStringLiteral("Windows IP Configuration\r\n\r\nTunnel adapter x:\r\n")).isEmpty());
        // netsh takes the bare adapter name, "Ethernet 2", not the ipconfig header. The final "1"
        // is the gateway metric in netsh's `set address` syntax, matching metric 1 elsewhere.
        QCOMPARE(netsh_set_address_command(QStringLiteral("Ethernet 2"), QStringLiteral("192.0.2.20"),
                                           QStringLiteral("255.255.255.0"), QStringLiteral("192.0.2.1"))
                     .arguments,
                 QStringList({"interface", "ip", "set", "address", "Ethernet 2", "static", "192.0.2.20",
                              "255.255.255.0", "192.0.2.1", "1"}));
    }
};

// The functions under test need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(test_adapter_rules)
#include "test_adapter_rules.moc"
