// Writing one body piece for the current record: the piece's text with each
// &qelDBField(FieldName); placeholder replaced by the record's value.
//
// Each placeholder costs two host calls: the field's info word, then its
// value. A field the host does not know leaves its placeholder as it is;
// the other failures are reported and end the record.
#ifndef QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H
#define QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

class SearchBodyPieces;
class SearchPrecisionTable;

/// What placeholders need to be replaced: the open handle on its current
/// record and the display precisions.
struct SearchPlaceholderContext {
    QelDatabaseHandle handle;               // positioned on the record to write
    const SearchPrecisionTable &precisions; // decimals of number fields
};

/// Appends piece i of pieces to output with its placeholders replaced.
/// Returns 0, or the status of the failure that ended the substitution
/// (after reporting it); output then holds part of the piece, which the
/// caller takes back.
uint32_t WritePiece(QelRequest &request, const SearchPlaceholderContext &context,
                    const SearchBodyPieces &pieces, uint32_t i, QelString &output);

#endif // QEL_TAGS_SEARCHDB_PLACEHOLDER_SUBSTITUTION_H
