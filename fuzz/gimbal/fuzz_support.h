#pragma once

#include <varnak/gimbal_settings.h>

#include <QCoreApplication>

#include <QStringList>

#include <cstdlib>

#include "../fuzz_check.h"

// One application object and one station object for the whole fuzzing run, with logging silenced
// (every parse logs, and the fuzzer runs millions of them).
inline gimbal_settings &fuzz_station()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return new QCoreApplication(argc, argv);
    }();
    // The station owns the objects of the lists it emits and frees them as it goes.
    static gimbal_settings *station = new gimbal_settings(QString(), QString());
    (void)app;
    return *station;
}

// The recognised-object rule in its most literal form: cut each parsed group out of the text and
// search again from the start. The station's parser walks forward instead; both must agree.
inline QList<IdentifyObject> literal_parse(QString text)
{
    QList<IdentifyObject> out;
    while (text.contains(QLatin1Char('('))) {
        const int b = text.indexOf(QLatin1Char('('));
        const int c = text.indexOf(QLatin1Char(')'), b + 1);
        if (c < 0)
            break;
        IdentifyObject o;
        const QStringList parts = text.mid(b + 1, c - b - 1).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() == 5) {
            o.left = parts[0].toInt();
            o.top = parts[1].toInt();
            o.right = parts[2].toInt();
            o.bottom = parts[3].toInt();
            o.label = parts[4];
        }
        out.append(o);
        text.remove(b, c - b + 1);
    }
    return out;
}
