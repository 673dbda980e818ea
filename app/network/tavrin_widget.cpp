/*
 * Builds the data-link connection page as a column holding an explanation, a status line and a
 * connect button, styled from the shared button sheet. retranslate fills the fixed texts, and the
 * visibility slot resets the button caption.
 */
#include "tavrin_widget.h"

#include "resource_locator.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

tavrin_widget::tavrin_widget(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(100, 100, 100, 100);
    explanation = new QLabel(this);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("font: bold; font-size:17px;color: lightGray"));
    status_label = new QLabel(this);
    status_label->setWordWrap(true);
    connect_button = new QPushButton(this);
    connect_button->setObjectName(QStringLiteral("connect_button"));
    connect_button->setFixedSize(92, 30);
    grid->addWidget(explanation, 0, 0);
    grid->addWidget(status_label, 1, 0);
    grid->addWidget(connect_button, 2, 0, Qt::AlignLeft);
    // The stretch on the empty fourth row takes the spare height, which keeps the three widgets at
    // the top of the page.
    grid->setRowStretch(3, 1);
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
    retranslate();
}

void tavrin_widget::retranslate()
{
    explanation->setText(tr("auto connect..."));
    connect_button->setText(tr("connect"));
}

void tavrin_widget::on_table_visible_changed(bool isvisibled)
{
    // Only showing the page resets the caption; hiding it leaves the current text as it is.
    if (isvisibled)
        connect_button->setText(tr("connect"));
}
