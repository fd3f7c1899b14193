// Host bridge: export and import files, written and read by the host. The
// path is the answer of ResolvePath.
#ifndef QEL_HOST_TRANSFER_SERVICES_H
#define QEL_HOST_TRANSFER_SERVICES_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

/// 'MExp': writes the selection's records, with the listed fields (all when
/// the list is empty), to the file. Status; count takes the number of
/// records written whatever the status.
uint32_t ExportRecords(QelRequest &request, QelDatabaseHandle handle, const QelString &path,
                       const QelString &fieldList, uint32_t &count);

/// 'MImp': reads records from the file. Status; count takes the number of
/// records read whatever the status.
uint32_t ImportRecords(QelRequest &request, QelDatabaseHandle handle, const QelString &path,
                       uint32_t &count);

#endif // QEL_HOST_TRANSFER_SERVICES_H
