/*
 * Builds four spin boxes joined by dot labels and drives typing through one event filter, which
 * sits on each box and on its inner line edit. index_of maps either watched object back to its
 * box. text and setText convert between the boxes and a dotted string.
 */
#include "IpAddressWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

IpAddressWidget::IpAddressWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Boxes 1 to 3 each get a dot label in front, so the row reads box . box . box . box.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto *dot = new QLabel(QStringLiteral("."), this);
            dot->setFixedWidth(10);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto *spin = new QSpinBox(this);
        spin->setRange(0, 255);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        spin->setFixedWidth(40);
        spin->setObjectName(QStringLiteral("ip_box_%1").arg(i));
        // Keys and focus reach the inner line edit; watch both so the rules hold whichever gets them.
        spin->installEventFilter(this);
        spin->findChild<QLineEdit *>()->installEventFilter(this);
        boxes[i] = spin;
        layout->addWidget(spin);
    }
}

QString IpAddressWidget::text() const
{
    // Only the first three boxes decide emptiness; an empty fourth box still adds its current
    // value.
    for (int i = 0; i < 3; ++i) {
        if (boxes[i]->text().isEmpty())
            return QString();
    }
    QStringList parts;
    for (QSpinBox *spin : boxes)
        parts << QString::number(spin->value());
    return parts.join(QLatin1Char('.'));
}

void IpAddressWidget::setText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        if (i < parts.size() && !parts.at(i).trimmed().isEmpty()) {
            // toInt gives 0 for a non-number, and setValue keeps the value within 0-255, so a part
            // "300" shows 255.
            boxes[i]->setValue(parts.at(i).trimmed().toInt());
        } else {
            // The value is set to 0 before the text is cleared, so a cleared box holds 0 rather
            // than its old value.
            boxes[i]->setValue(0);
            boxes[i]->clear();
        }
    }
}

int IpAddressWidget::index_of(QObject *watched) const
{
    for (int i = 0; i < 4; ++i) {
        if (watched == boxes[i] || watched == boxes[i]->findChild<QLineEdit *>())
            return i;
    }
    return -1;
}

bool IpAddressWidget::eventFilter(QObject *watched, QEvent *event)
{
    const int i = index_of(watched);
    // Objects that belong to none of the boxes pass through untouched.
    if (i < 0)
        return QWidget::eventFilter(watched, event);
    QSpinBox *spin = boxes[i];
    switch (event->type()) {
    case QEvent::FocusIn:
        // A click or tab into a box selects it whole, so the next digit replaces the old value.
        spin->selectAll();
        // Returning true stops the event here, so the box never runs its own focus-in handling.
        return true;
    case QEvent::KeyPress:
        // A lone 0 is wiped before the key lands, so the typed digit starts a fresh value.
        if (spin->text() == QLatin1String("0"))
            spin->clear();
        break;
    case QEvent::KeyRelease:
        // Checked on release, after the key has changed the value. Typing 2 then 6 gives 26, which
        // is over 25, so the focus jumps. Typing 2 then 5 stays for a third digit, because 250 to
        // 255 are still valid. The fourth box has no next box.
        if (i < 3 && spin->value() > 25) {
            boxes[i + 1]->setFocus();
            boxes[i + 1]->selectAll();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
