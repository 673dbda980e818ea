#pragma once

#include <QDate>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The program's log, also kept on disk: one file per day ("tervane-yyyy-MM-dd.log") in `folder`, each
// line with its time and level, the newest `days_kept` files kept. While the object lives it is Qt's
// message handler (there is one per process, as there is one log); the handler that was there
// before still gets every message, so the console shows what it showed. Texts arrive already
// redacted (passwords are "***" where they are logged).
class log_file
{
public:
    explicit log_file(const QString &folder, int days_kept = 14);
    ~log_file();
    log_file(const log_file &) = delete;
    log_file &operator=(const log_file &) = delete;

    // $XDG_STATE_HOME/tervane, or ~/.local/state/tervane when it is not set; on Windows the
    // program's local data folder + "/log".
    static QString default_folder();
    QString folder() const { return dir; }
    void write(QtMsgType type, const QString &message);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void open_for(const QDate &today);
    void prune();

    QString dir;
    int keep;
    QMutex lock; // guards the file and its day
    QFile file;
    QDate day;
    QtMessageHandler previous = nullptr;
};
