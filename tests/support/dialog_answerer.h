#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Stands in for the operator at the program's message boxes: every box that comes up modal is
// answered with `answer` (or OK, for a box that only informs), and its text is kept.
class dialog_answerer : public QObject
{
public:
    explicit dialog_answerer(QMessageBox::StandardButton answer_)
        : answer(answer_)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            defaults << box->standardButton(box->defaultButton());
            QAbstractButton *button = box->button(answer);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
        });
        timer.start(10);
    }

    QMessageBox::StandardButton answer;
    QStringList texts;                               // of every box answered, in order
    QList<QMessageBox::StandardButton> defaults;     // their default buttons

private:
    QTimer timer;
};
