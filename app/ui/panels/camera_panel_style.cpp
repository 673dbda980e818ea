/*
 * Makes a tab widget's own page stack and each page added so far transparent through style sheets
 * set on those widgets themselves.
 */
#include "camera_panel_style.h"

#include <QStackedWidget>
#include <QTabWidget>

void make_pages_clear(QTabWidget *panel)
{
    // Only the tab widget's direct child, so stacks nested inside pages keep their look.
    if (auto *stack = panel->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly))
        stack->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    for (int i = 0; i < panel->count(); ++i)
        panel->widget(i)->setStyleSheet(QStringLiteral("QDialog { background: transparent; }"));
}
