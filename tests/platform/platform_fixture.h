/*
 * Runs a platform_server in-process on a chosen address and port, storing uploads in a temporary
 * directory. login_and_pick_storage() opens a C7 session and walks the first page of units, then
 * the first unit's resources, to find its "SC" resource. stored() reads back the files the server
 * kept. test_certificates uses the openssl tool in a directory of its own to create an authority
 * and issue certificates bound to an IP address.
 */
#pragma once

#include "platform_server.h"

#include <Nrcapc7.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The simulator's upload platform in-process, storing uploads in a temporary folder, plus the
// client-side steps every upload test needs.
struct platform_sim
{
    explicit platform_sim(const QString &address, quint16 port = 9866, platform_options options = {})
    {
        options.address = address;
        options.port = port;
        options.store_dir = store.path();
        // The parameter shadows the member; this copies it with the address, port and store
        // directory filled in.
        this->options = options;
        // Callers check started before using the server; error_text() explains a failure.
        started = server.start(options);
    }

    QString address_text() const { return options.address + QLatin1Char(':') + QString::number(options.port); }

    // Logs in and returns the "SC" resource of the first unit, or null.
    C7HANDLE login_and_pick_storage(C7HANDLE *session, const QString &prefix = QString())
    {
        // One static 1 MiB buffer, shared by every call and alive until the process exits.
        static std::vector<char> buffer(1024 * 1024);
        C7_Initialize(buffer.data(), unsigned(buffer.size()));
        const QByteArray address = (prefix + address_text()).toLocal8Bit();
        if (C7_Open(address.constData(), options.user.toLocal8Bit().constData(),
                    options.password.toLocal8Bit().constData(), options.epid.toLocal8Bit().constData(), session)
            != C7_OK)
            return nullptr;
        C7HANDLE units[C7_PAGE_SIZE];
        // In: the capacity of units; out: how many were returned. No units gives null.
        unsigned count = C7_PAGE_SIZE;
        if (C7_ForkPUList(*session, units, &count, 0) != C7_OK || count == 0)
            return nullptr;
        C7HANDLE resources[8];
        // At most 8 resources are read; the "SC" resource must be among them.
        unsigned n = 8;
        if (C7_ForkPUResource(units[0], resources, &n) != C7_OK)
            return nullptr;
        for (unsigned i = 0; i < n; ++i) {
            char type[C7_NAME_LEN];
            C7_GetResourceType(resources[i], type);
            if (QByteArray(type) == "SC")
                return resources[i];
        }
        return nullptr;
    }

    QByteArray stored(int i) const
    {
        // value(i) gives an empty path when i is out of range, so the open fails and "<missing>"
        // is returned.
        QFile file(server.stored_files().value(i));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir store;
    platform_options options;
    // Members are destroyed in reverse order, so server goes before store.
    platform_server server;
    bool started = false;
};

// A certificate authority and a server certificate for one IP address, made with the openssl tool.
struct test_certificates
{
    bool run(const QStringList &args)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), args);
        // Success needs all three: finished within 60 s, a normal exit and exit code 0.
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    }

    // The authority, and "server.pem"/"server.key" for `ip`.
    bool make(const QString &ip)
    {
        // A self-signed authority with an unencrypted key, valid for two days.
        return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "2", "-subj", "/CN=tervane test CA"})
            && issue(QStringLiteral("server"), ip);
    }

    // "<name>.pem"/"<name>.key", issued by the authority for `ip`.
    bool issue(const QString &name, const QString &ip)
    {
        QFile ext(dir.filePath(name + QStringLiteral(".cnf")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        // The certificate names the IP address in subjectAltName, so a client connecting by
        // address can match it.
        ext.write("subjectAltName=IP:" + ip.toLatin1() + "\n");
        ext.close();
        // First a key and signing request, then the authority signs it; -CAcreateserial creates
        // the serial file on first use.
        return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                    "/CN=" + ip})
            && run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", name + ".pem", "-days", "2", "-extfile", name + ".cnf"});
    }

    QByteArray read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString ca_file() const { return dir.filePath(QStringLiteral("ca.pem")); }

    QTemporaryDir dir;
};
