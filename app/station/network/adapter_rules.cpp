/*
 * Turns what the network tools print into adapter lists and builds the argument lists that set an
 * address; it starts no processes itself. ip's JSON output is read with QJsonDocument, nmcli's
 * terse output is split on unescaped colons, and ipconfig's text is read line by line. The
 * builders return commands that adapter_backend runs in order, and gateway_in_subnet is the check
 * made before any command is built.
 */
#include "adapter_rules.h"

#include "discovery_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

namespace adapter_rules {

namespace {

bool json_array(const QByteArray &text, QJsonArray *array)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Anything that is not valid JSON with an array at the top counts as a failure, empty input
    // included.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    *array = document.array();
    return true;
}

QList<ip_address_entry> addresses_of(const QJsonObject &link)
{
    QList<ip_address_entry> addresses;
    for (const QJsonValue &value : link.value(QStringLiteral("addr_info")).toArray()) {
        const QJsonObject info = value.toObject();
        // Only IPv4 entries with a local address are kept; a missing prefixlen reads as 0.
        if (info.value(QStringLiteral("family")).toString() != QLatin1String("inet"))
            continue;
        const QString local = info.value(QStringLiteral("local")).toString();
        if (local.isEmpty())
            continue;
        addresses.append({local, info.value(QStringLiteral("prefixlen")).toInt()});
    }
    return addresses;
}

QList<QPair<QString, int>> routes_from(const QJsonArray &routes, const QString &adapter)
{
    QList<QPair<QString, int>> found;
    for (const QJsonValue &value : routes) {
        const QJsonObject route = value.toObject();
        // Only default routes on this adapter count. A route without a gateway gives an empty
        // string, and one without a metric gives 0.
        if (route.value(QStringLiteral("dst")).toString() != QLatin1String("default")
            || route.value(QStringLiteral("dev")).toString() != adapter)
            continue;
        found.append({route.value(QStringLiteral("gateway")).toString(), route.value(QStringLiteral("metric")).toInt()});
    }
    return found;
}

} // namespace

bool gateway_in_subnet(const QString &ip, int prefix, const QString &gateway)
{
    // Malformed input counts as outside the subnet, so set_address reports it as an error.
    if (prefix < 0 || prefix > 32 || !discovery::is_dotted_quad(ip) || !discovery::is_dotted_quad(gateway))
        return false;
    auto value = [](const QString &text) {
        quint32 v = 0;
        for (const QString &part : text.split(QLatin1Char('.')))
            v = (v << 8) | part.toUInt();
        return v;
    };
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (value(ip) & mask) == (value(gateway) & mask);
}

bool parse_ip_json(const QByteArray &addr_json, const QByteArray &route_json, QList<adapter_info> *adapters,
                   QString *error)
{
    QJsonArray links;
    QJsonArray routes;
    if (!json_array(addr_json, &links)) {
        *error = QStringLiteral("unexpected answer of ip addr: %1").arg(QString::fromLocal8Bit(addr_json.left(200)));
        return false;
    }
    // A machine without a default route answers an empty array (or nothing at all).
    if (!route_json.trimmed().isEmpty() && !json_array(route_json, &routes)) {
        *error = QStringLiteral("unexpected answer of ip route: %1").arg(QString::fromLocal8Bit(route_json.left(200)));
        return false;
    }
    // The list is cleared only after both answers have parsed, so a failure leaves the caller's
    // list unchanged.
    adapters->clear();
    for (const QJsonValue &value : links) {
        const QJsonObject link = value.toObject();
        const QString name = link.value(QStringLiteral("ifname")).toString().trimmed();
        // Nameless and loopback links are skipped here, and the next check drops links without an
        // IPv4 address.
        if (name.isEmpty() || link.value(QStringLiteral("flags")).toArray().contains(QStringLiteral("LOOPBACK")))
            continue;
        const QList<ip_address_entry> addresses = addresses_of(link);
        if (addresses.isEmpty())
            continue;
        QList<QPair<QString, int>> defaults = routes_from(routes, name);
        // The route the kernel prefers is the one with the lowest metric.
        std::stable_sort(defaults.begin(), defaults.end(),
                         [](const QPair<QString, int> &a, const QPair<QString, int> &b) { return a.second < b.second; });
        // Only the first IPv4 address of a link is reported. An adapter without a default route
        // gets an empty gateway.
        adapters->append({name, addresses.first().address.trimmed(),
                          discovery::prefix_netmask(addresses.first().prefix),
                          defaults.isEmpty() ? QString() : defaults.first().first.trimmed()});
    }
    return true;
}

QList<ip_address_entry> parse_ip_addresses(const QByteArray &addr_json, const QString &adapter)
{
    QJsonArray links;
    // Unparsable output or an unknown adapter gives an empty list, so nothing old is deleted.
    if (!json_array(addr_json, &links))
        return {};
    for (const QJsonValue &value : links) {
        const QJsonObject link = value.toObject();
        if (link.value(QStringLiteral("ifname")).toString() == adapter)
            return addresses_of(link);
    }
    return {};
}

QList<QPair<QString, int>> parse_default_routes(const QByteArray &route_json, const QString &adapter)
{
    QJsonArray routes;
    if (!json_array(route_json, &routes))
        return {};
    return routes_from(routes, adapter);
}

QList<adapter_command> ip_set_address_commands(const QString &adapter, const QString &ip, int prefix,
                                               const QString &gateway, const QList<ip_address_entry> &old_addresses,
                                               const QList<QPair<QString, int>> &old_routes)
{
    const QString ip_program = QStringLiteral("ip");
    const QString cidr = QStringLiteral("%1/%2").arg(ip).arg(prefix);
    QList<adapter_command> commands;
    // The new address is added before any old one is deleted, so the adapter is never without an
    // address; replace also lets a repeated run succeed.
    commands.append({ip_program, {QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("replace"), cidr,
                                  QStringLiteral("dev"), adapter}});
    for (const ip_address_entry &old : old_addresses) {
        // The new address may already be present, and deleting it would undo the first command.
        if (old.address == ip && old.prefix == prefix)
            continue;
        commands.append({ip_program, {QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("del"),
                                      QStringLiteral("%1/%2").arg(old.address).arg(old.prefix), QStringLiteral("dev"),
                                      adapter}});
    }
    commands.append({ip_program, {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("replace"),
                                  QStringLiteral("default"), QStringLiteral("via"), gateway, QStringLiteral("dev"),
                                  adapter, QStringLiteral("metric"), QStringLiteral("1")}});
    // Old defaults are deleted by gateway and metric. One with metric 1 is skipped, because
    // deleting it would remove the route just set.
    for (const auto &route : old_routes) {
        if (route.second == 1)
            continue; // replaced above
        QStringList arguments{QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("del"),
                              QStringLiteral("default")};
        // A default route without a gateway is deleted by device and metric alone.
        if (!route.first.isEmpty())
            arguments << QStringLiteral("via") << route.first;
        arguments << QStringLiteral("dev") << adapter << QStringLiteral("metric") << QString::number(route.second);
        commands.append({ip_program, arguments});
    }
    return commands;
}

// A backslash makes the next character literal and an unescaped ':' ends a field.
// "eth0:ethernet:connected:Home\:5G" gives eth0, ethernet, connected and Home:5G. A backslash at
// the very end of the line is kept as it is.
QStringList split_terse(const QString &line)
{
    QStringList fields;
    QString field;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            field += line.at(++i);
        } else if (c == QLatin1Char(':')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QList<nm_device> parse_nm_devices(const QString &text)
{
    QList<nm_device> devices;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = split_terse(line.trimmed());
        // Lines that do not split into exactly four fields, or that have no device name, are
        // skipped.
        if (fields.size() != 4 || fields[0].isEmpty())
            continue;
        devices.append({fields[0], fields[1], fields[2], fields[3]});
    }
    return devices;
}

QString nm_connection_for(const QList<nm_device> &devices, const QString &adapter)
{
    // The first entry naming the adapter decides the result; an adapter not in the list gets an
    // empty connection.
    for (const nm_device &device : devices) {
        if (device.device != adapter)
            continue;
        // "unmanaged" adapters, and those NetworkManager only watches ("connected (externally)"), are left to
        // `ip`; a managed one without an active profile has nothing to edit.
        if (device.state.startsWith(QLatin1String("unmanaged")) || device.state.contains(QLatin1String("externally"))
            || device.connection.isEmpty()
            || device.connection == QLatin1String("--"))
            return QString();
        return device.connection;
    }
    return QString();
}

QList<adapter_command> nmcli_set_address_commands(const QString &connection, const QString &adapter,
                                                  const QString &ip, int prefix, const QString &gateway)
{
    const QString nmcli = QStringLiteral("nmcli");
    // The profile is modified first and reapplied second, so the running adapter takes the new
    // values. Route metric 1 matches the metric that the ip path gives the default route.
    return {{nmcli,
             {QStringLiteral("connection"), QStringLiteral("modify"), QStringLiteral("id"), connection,
              QStringLiteral("ipv4.method"), QStringLiteral("manual"), QStringLiteral("ipv4.addresses"),
              QStringLiteral("%1/%2").arg(ip).arg(prefix), QStringLiteral("ipv4.gateway"), gateway,
              QStringLiteral("ipv4.route-metric"), QStringLiteral("1")}},
            // Reapply swaps the addresses on the running adapter without taking the link down.
            {nmcli, {QStringLiteral("device"), QStringLiteral("reapply"), adapter}}};
}

QList<adapter_info> parse_ipconfig(const QString &text)
{
    QList<adapter_info> adapters;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    // Adapter headings start in the first column and end with ':'; value lines are indented.
    QString heading;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // An unindented line ending in ':' sets the heading for the value lines after it; the
        // trailing colon is dropped to give the adapter name.
        if (!line.isEmpty() && !line.at(0).isSpace() && line.trimmed().endsWith(QLatin1Char(':'))) {
            heading = line.trimmed();
            heading.chop(1);
            continue;
        }
        // Any line containing IPv4 starts an entry. The mask and the gateway are taken from the
        // next two lines by position.
        if (!line.contains(QLatin1String("IPv4")))
            continue;
        auto value_of = [&](int index) {
            if (index >= lines.size())
                return QString();
            const int colon = lines[index].indexOf(QLatin1Char(':'));
            return colon < 0 ? QString() : lines[index].mid(colon + 1).trimmed();
        };
        QString ip = value_of(i);
        ip.remove(QRegularExpression(QStringLiteral("\\(.*\\)"))); // "(Preferred)" on some systems
        // An entry found before any heading gets an empty name; an empty gateway line gives an
        // empty gateway.
        adapters.append({heading.trimmed(), ip.trimmed(), value_of(i + 1), value_of(i + 2)});
    }
    return adapters;
}

adapter_command netsh_set_address_command(const QString &adapter, const QString &ip, const QString &netmask,
                                          const QString &gateway)
{
    // The trailing 1 sits in netsh's gateway-metric position, matching the metric 1 that the ip
    // and nmcli paths give the default route.
    return {QStringLiteral("netsh"),
            {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"), QStringLiteral("address"),
             adapter, QStringLiteral("static"), ip, netmask, gateway, QStringLiteral("1")}};
}

} // namespace adapter_rules
