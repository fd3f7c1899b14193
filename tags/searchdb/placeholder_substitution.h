// Replacing the &qelDBField(FieldName); placeholders of one body piece by
// the current record's values.
//
// A placeholder is the marker (any letter case), the field reference and
// the first ";" after the marker in the same piece; the reference loses its
// enclosing "(" and ")". Each placeholder costs two host calls: the field's
// info word, then its value. The search for the next marker goes on after
// the inserted value, so text inside a value is never taken for a
// placeholder. A field the host does not know leaves its placeholder as it
// is; the other failures are reported and end the record.
#ifndef QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H
#define QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

class SearchPrecisionTable;

/// What placeholders need to be replaced: the open handle on its current
/// record, the marker text and the display precisions.
struct SearchPlaceholderContext {
    QelDatabaseHandle handle;                // positioned on the record to write
    const QelString &marker;                 // the placeholder marker
    const SearchPrecisionTable &precisions;  // decimals of number fields
};

/// Replaces the placeholders of piece in place. Returns 0, or the status of
/// the failure that ended the substitution (after reporting it); piece is
/// then partly replaced and must not be written.
uint32_t SubstitutePlaceholders(QelRequest &request, const SearchPlaceholderContext &context,
                                QelString &piece);

#endif // QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H
