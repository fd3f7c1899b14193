// Host bridge: the fields of an open database and the host's field types.
// Info words are the contract's field info words (size, type code, flags).
#ifndef QEL_HOST_FIELD_SERVICES_H
#define QEL_HOST_FIELD_SERVICES_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

/// 'MFCt': the number of fields; 0 after a failure.
uint32_t CountFields(QelRequest &request, QelDatabaseHandle handle);

/// 'MFII': the field at index. Status; on success its name and info word,
/// otherwise both outputs untouched.
uint32_t GetFieldAt(QelRequest &request, QelDatabaseHandle handle, uint32_t index, QelString &name,
                    uint32_t &info);

/// 'MFFI': the info word of a field by name. Status; info is 0 after a failure.
uint32_t GetFieldInfo(QelRequest &request, QelDatabaseHandle handle, const QelString &name,
                      uint32_t &info);

/// 'MFAd': adds a field. Status ('MUnq' when the field exists).
uint32_t AddField(QelRequest &request, QelDatabaseHandle handle, const QelString &name,
                  uint32_t info);

/// 'MFDl': deletes a field. Status.
uint32_t DeleteField(QelRequest &request, QelDatabaseHandle handle, const QelString &name);

/// 'MDFN': the info word (type code and auto-unique bit) of a type named as
/// the user gave it. Status; info is 0 after a failure.
uint32_t GetTypeInfo(QelRequest &request, const QelString &typeName, uint32_t &info);

#endif // QEL_HOST_FIELD_SERVICES_H
