// A stand-in for the station in the queue crash tests: the real upload page and worker, driven
// like an operator would. Usage:
//   upload_child <address:port> fresh <photo>...   log in, choose the first storage, queue the photos
//   upload_child <address:port> yes|no             answer the interrupted-upload question, then
//                                                  (yes) log in and drain the queue
// Prints "queued N" after the question and "done" once the queue is empty.
#include "app_settings.h"
#include "upload_dialog.h"
#include "upload_thread.h"

#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tervane"));
    if (argc < 3)
        return 2;
    const QStringList server = QString::fromLocal8Bit(argv[1]).split(QLatin1Char(':'));
    const QString mode = QString::fromLocal8Bit(argv[2]);

    upload_thread worker;
    upload_dialog page(&worker);
    page.lineEdit_ip->setText(server.value(0));
    page.lineEdit_port->setText(server.value(1));
    page.lineEdit_name->setText(QStringLiteral("admin"));
    page.lineEdit_password->setText(QStringLiteral("admin"));
    page.lineEdit_epid->setText(QStringLiteral("system"));

    auto drain = [&] {
        page.checkBox_cross->setChecked(false);
        page.pushButton_login->click();
        const QModelIndex unit = page.device_model->index(0, 0);
        page.on_device_selected(page.device_model->index(0, 0, unit));
        if (!page.target()) {
            std::printf("no target\n");
            std::fflush(stdout);
            QCoreApplication::exit(3);
            return;
        }
        if (mode == QLatin1String("fresh")) {
            for (int i = 3; i < argc; ++i)
                worker.slotInsertQueueImgpath(QString::fromLocal8Bit(argv[i]));
        }
        auto *watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, [&] {
            if (worker.queued().isEmpty()) {
                std::printf("done\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            }
        });
        watch->start(50);
    };

    // The question comes from the page being shown; answer it like the operator would, and go on
    // once the answer has taken effect.
    const bool expect_question = worker.interrupted() && !worker.queued().isEmpty();
    bool answered = false;
    auto *answer = new QTimer(&app);
    QObject::connect(answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer->stop();
        answered = true;
        box->button(mode == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes)->click();
    });
    answer->start(20);
    page.show();

    QElapsedTimer waiting;
    waiting.start();
    auto *step = new QTimer(&app);
    QObject::connect(step, &QTimer::timeout, [&] {
        if (expect_question) {
            const bool settled = answered && !QApplication::activeModalWidget()
                && (mode != QLatin1String("no") || worker.queued().isEmpty());
            if (!settled && waiting.elapsed() < 60000)
                return;
        }
        step->stop();
        std::printf("queued %d asked %d\n", int(worker.queued().size()), page.interrupt_question_asked() ? 1 : 0);
        std::fflush(stdout);
        if (mode == QLatin1String("no")) {
            QCoreApplication::exit(0);
            return;
        }
        drain();
    });
    step->start(50);
    return app.exec();
}
