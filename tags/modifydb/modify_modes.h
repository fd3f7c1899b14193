// The modes of the qelModifyDatabase tag, one function each. The handler
// (modify_database_tag.cpp) reads the common parameters, checks that the
// database exists, opens it where the mode needs it and calls the mode;
// every mode returns the tag's status.
#ifndef QEL_TAGS_MODIFYDB_MODIFY_MODES_H
#define QEL_TAGS_MODIFYDB_MODIFY_MODES_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "tags/modifydb/modify_call.h"

// database_modes.cpp: modes that work on the list of databases; they run
// before any database is opened.

/// Lists the databases, names joined by ",", into target and sets V +
/// "_ResultCount" to their number. When wanted is given, found tells whether
/// one of the listed names equals it without regard to case. A failed
/// listing is reported (not logged), leaves target as it was and finds
/// nothing. Returns 0 or the failed call's status.
uint32_t ListDatabases(ModifyCall &call, QelString &target, const QelString *wanted = nullptr,
                       bool *found = nullptr);

/// `createDatabase` and `deleteDatabase`, given whether the database exists.
uint32_t CreateDatabaseMode(ModifyCall &call, bool exists);
uint32_t DeleteDatabaseMode(ModifyCall &call, bool exists);

// field_modes.cpp: modes on the fields of the open database.
uint32_t ListFieldsMode(ModifyCall &call);
uint32_t AddFieldMode(ModifyCall &call);
uint32_t DeleteFieldMode(ModifyCall &call);

// record_modes.cpp: modes on the records of the open database.
uint32_t AddRecordMode(ModifyCall &call);
uint32_t DeleteRecordMode(ModifyCall &call);
uint32_t UpdateRecordMode(ModifyCall &call);

// transfer_modes.cpp: export and import of the open database's records.
uint32_t ExportMode(ModifyCall &call);
uint32_t ImportMode(ModifyCall &call);

#endif // QEL_TAGS_MODIFYDB_MODIFY_MODES_H
