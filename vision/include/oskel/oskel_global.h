/*
 * Makes OSKEL_EXPORT export classes when OSKEL_LIBRARY is defined, otherwise import them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(OSKEL_LIBRARY)
#define OSKEL_EXPORT Q_DECL_EXPORT
#else
#define OSKEL_EXPORT Q_DECL_IMPORT
#endif
