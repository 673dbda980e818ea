#include "log_file.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>

namespace {

// Qt's handler is a plain function: it finds the one installed log through this.
std::atomic<log_file *> installed{nullptr};

const char *level_name(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

QString file_name_for(const QDate &day)
{
    return QStringLiteral("tervane-%1.log").arg(day.toString(Qt::ISODate));
}

} // namespace

log_file::log_file(const QString &folder, int days_kept)
    : dir(folder)
    , keep(qMax(1, days_kept))
{
    QDir().mkpath(dir);
    {
        QMutexLocker locked(&lock);
        open_for(QDate::currentDate());
    }
    installed = this;
    previous = qInstallMessageHandler(&log_file::handle);
}

log_file::~log_file()
{
    qInstallMessageHandler(previous);
    installed = nullptr;
}

QString log_file::default_folder()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/log");
#else
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (state.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : state) + QStringLiteral("/tervane");
#endif
}

void log_file::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    log_file *log = installed;
    if (!log)
        return;
    log->write(type, message);
    if (log->previous)
        log->previous(type, context, message);
}

void log_file::write(QtMsgType type, const QString &message)
{
    const QDateTime now = QDateTime::currentDateTime();
    QMutexLocker locked(&lock);
    if (now.date() != day)
        open_for(now.date());
    if (!file.isOpen())
        return;
    file.write(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz ")).toLatin1() + level_name(type) + ' '
               + message.toUtf8() + '\n');
    // A crash must not take the last lines with it.
    file.flush();
}

void log_file::open_for(const QDate &today)
{
    file.close();
    day = today;
    file.setFileName(dir + QLatin1Char('/') + file_name_for(today));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    prune();
}

// Keeps the newest `keep` day files (today's among them); older ones go.
void log_file::prune()
{
    QDir folder(dir);
    QStringList days = folder.entryList({QStringLiteral("tervane-????-??-??.log")}, QDir::Files, QDir::Name);
    while (days.size() > keep)
        folder.remove(days.takeFirst());
}
