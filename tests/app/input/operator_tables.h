#pragma once

#include <QString>
#include <QStringList>

// The tables of the operator's guide (docs/operator.md, docs/operator_zh.md) that come from the
// program's own input tables: the keyboard of a live view, the controller's default mapping as
// written into joystick.ini, and the actions the mapping dialog offers. The guide carries each one
// between two marker lines; the tool operator_tables rewrites them and test_operator_guide fails when
// a guide no longer matches the program.

enum class guide_language { english, chinese };

// "keyboard", "controller", "actions".
QStringList guide_table_names();
// The markdown table (header, separator and rows, each line ending in a newline).
QString guide_table(const QString &name, guide_language language);

// The marker lines around a generated table.
QString guide_block_begin(const QString &name);
QString guide_block_end(const QString &name);
// The text between the markers; *found is false when either marker is missing.
QString guide_block(const QString &document, const QString &name, bool *found);
// The document with the text between the markers replaced.
QString with_guide_block(const QString &document, const QString &name, const QString &content, bool *found);

// Guides in Chinese are named "*_zh.md".
guide_language language_of_guide(const QString &path);

// How the keyboard table names a Qt key ("W", "↑", "Esc").
QString guide_key_name(int qt_key);
// Every Qt key code that does something in a live view, in code order.
QList<int> keys_with_effect();
