/*
 * Marks library symbols for export when building it, import otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VARNAK_LIBRARY)
#define VARNAK_EXPORT Q_DECL_EXPORT
#else
#define VARNAK_EXPORT Q_DECL_IMPORT
#endif
