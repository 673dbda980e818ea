#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The PC's own IPv4 adapters: reading the system tools' answers and building the commands that give an
// adapter a static address. Plain functions, so every answer and command can be checked as a table.

struct adapter_info
{
    QString name;
    QString ip;
    QString netmask;
    QString gateway;
    bool operator==(const adapter_info &o) const
    {
        return name == o.name && ip == o.ip && netmask == o.netmask && gateway == o.gateway;
    }
};

// One child process: a program and its arguments, never a shell line.
struct adapter_command
{
    QString program;
    QStringList arguments;
    bool operator==(const adapter_command &o) const { return program == o.program && arguments == o.arguments; }
};

struct ip_address_entry
{
    QString address;
    int prefix = 0;
};

namespace adapter_rules {

// Whether the gateway can be reached directly from ip/prefix. `ip` refuses a default route through any other
// gateway, and by then the old address would already be gone.
bool gateway_in_subnet(const QString &ip, int prefix, const QString &gateway);

// `ip -j -4 addr show` and `ip -j -4 route show default`: one entry per adapter that has an IPv4 address
// (its first one), loopback left out. False with *error set when either text is not the expected JSON.
bool parse_ip_json(const QByteArray &addr_json, const QByteArray &route_json, QList<adapter_info> *adapters,
                   QString *error);
// Every IPv4 address of one adapter in an `ip -j -4 addr show dev X` answer.
QList<ip_address_entry> parse_ip_addresses(const QByteArray &addr_json, const QString &adapter);
// Default routes of one adapter in an `ip -j -4 route show default` answer: (gateway, metric) pairs.
QList<QPair<QString, int>> parse_default_routes(const QByteArray &route_json, const QString &adapter);

// The `ip` commands that move an adapter to ip/prefix with a default route of metric 1. The new address is
// added before the old ones go, so the adapter is never without one; the old default routes of the adapter
// go only after the new one is in place.
QList<adapter_command> ip_set_address_commands(const QString &adapter, const QString &ip, int prefix,
                                               const QString &gateway, const QList<ip_address_entry> &old_addresses,
                                               const QList<QPair<QString, int>> &old_routes);

// nmcli's terse output (-t): fields split at unescaped ':' with "\:" and "\\" unescaped.
QStringList split_terse(const QString &line);
struct nm_device
{
    QString device;
    QString type;
    QString state;
    QString connection;
};
// `nmcli -t -f DEVICE,TYPE,STATE,CONNECTION device`
QList<nm_device> parse_nm_devices(const QString &text);
// The connection NetworkManager uses for the adapter, or empty when it does not manage it.
QString nm_connection_for(const QList<nm_device> &devices, const QString &adapter);
// Make the connection's IPv4 settings static (survives a reboot) and apply them to the adapter now.
QList<adapter_command> nmcli_set_address_commands(const QString &connection, const QString &adapter,
                                                  const QString &ip, int prefix, const QString &gateway);

// Windows: the adapter blocks of `ipconfig` that have an IPv4 line, and the `netsh` command.
QList<adapter_info> parse_ipconfig(const QString &text);
adapter_command netsh_set_address_command(const QString &adapter, const QString &ip, const QString &netmask,
                                          const QString &gateway);

} // namespace adapter_rules
