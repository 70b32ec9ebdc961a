#pragma once

#include <QtGlobal>

// Export macro of the spreadsheet library.
#if defined(QXLSX_LIBRARY)
#define QXLSX_EXPORT Q_DECL_EXPORT
#else
#define QXLSX_EXPORT Q_DECL_IMPORT
#endif
