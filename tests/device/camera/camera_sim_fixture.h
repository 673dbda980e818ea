#pragma once

#include "gimbal_state.h"
#include "http_camera_server.h"
#include "media_store.h"

#include <QUrl>

#include <memory>

// The simulator's HTTP camera in-process on one of the camera tests' loopback addresses, answering
// on port 80 (where the camera serves files, time and status) and on `other_port` (the configured
// CGI port), so a test can tell which port each request went to.
struct camera_sim
{
    explicit camera_sim(const QString &address, int camera_type = 1, quint16 other_port = 8080,
                        const QString &auth = QStringLiteral("digest"))
        : server(&state, &store)
    {
        store.add_default_items();
        http_camera_options options;
        options.address = address;
        options.ports = {80, other_port};
        options.camera_type = camera_type;
        options.auth = auth;
        started = server.start(options);
    }

    // Decoded "port target" of the last authenticated request, or an empty text when none came.
    QString last_target() const
    {
        const QStringList targets = server.answered_targets();
        return targets.isEmpty() ? QString() : QUrl::fromPercentEncoding(targets.last().toUtf8());
    }

    gimbal_state state;
    media_store store;
    http_camera_server server;
    bool started = false;
};
