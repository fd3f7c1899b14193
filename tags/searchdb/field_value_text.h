// The text a placeholder is replaced by: the current record's value of a
// field, read in the form its type code selects and formatted by type.
// Values are inserted as they are, without HTML encoding.
#ifndef QEL_TAGS_SEARCHDB_FIELD_VALUE_TEXT_H
#define QEL_TAGS_SEARCHDB_FIELD_VALUE_TEXT_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

class SearchPrecisionTable;

/// What a field of an unknown type shows.
extern const char SearchUnsupportedFieldText[];

/// The value of field (whose info word the host gave) in the current
/// record: "True"/"False" for booleans, decimal integers, floating values
/// with one decimal in at least 4 characters, numbers with the decimals of
/// their displayPrecision entry (looked up by key, the lower-cased name) or
/// as they are, texts as the host gives them. A field of another type is
/// not read. The text is appended to output.
void AppendFieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                          const QelString &key, uint32_t info,
                          const SearchPrecisionTable &precisions, QelString &output);

#endif // QEL_TAGS_SEARCHDB_FIELD_VALUE_TEXT_H
