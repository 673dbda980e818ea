#pragma once

#include <QString>

// Files the program loads from disk rather than from its resources ("tervane_zh.qm", the pictures
// under "Resources/"): the working directory first, then the data folder of an installed program.
QString locate_data_file(const QString &relative_path);

// Reads a style sheet from the resources as UTF-8 text; empty when the resource is missing.
QString load_style_sheet(const QString &resource_path);
