#pragma once

#include <varnak/gimbal_settings.h>

#include <QCoreApplication>

#include <cstdlib>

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

#define FUZZ_CHECK(cond)                                                                                              \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            std::abort();                                                                                             \
    } while (false)
