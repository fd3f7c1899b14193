// Host bridge: what an ODBC data source can do, for the editor's report.
#ifndef QEL_HOST_ODBC_SERVICES_H
#define QEL_HOST_ODBC_SERVICES_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "qel/qel.h"

/// 'MOSF': the SQL capability word, whatever the status (0 when unset).
uint32_t GetOdbcCapabilities(QelRequest &request);

/// 'MOCF': the cursor capability word, whatever the status.
uint32_t GetOdbcCursorCapabilities(QelRequest &request);

/// 'MOFC': the number of field types of the data source; 0 after a failure.
uint32_t CountOdbcTypes(QelRequest &request);

/// 'MOFI': the field type at index. Status; its name and info word on
/// success, "" and 0 otherwise.
uint32_t GetOdbcTypeAt(QelRequest &request, uint32_t index, QelString &name, uint32_t &info);

/// 'MOFT': the type for an ODBC type key (info word masked with
/// QelFieldOdbcTypeKeyMask). Status; its name and info word on success, ""
/// and 0 otherwise.
uint32_t GetOdbcTypeName(QelRequest &request, uint32_t typeKey, QelString &name, uint32_t &info);

#endif // QEL_HOST_ODBC_SERVICES_H
