// The four tag parameters that give a value to a pending key field (in the
// criteria) or field name (in the assignments): `fieldValue` itself, or the
// page variable, path argument or post argument that the parameter names.
#ifndef QEL_TAGS_MODIFYDB_VALUE_PARAMETERS_H
#define QEL_TAGS_MODIFYDB_VALUE_PARAMETERS_H

#include <stdint.h>

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "qel/qel.h"

/// Where a value parameter takes its value from.
enum class QelValueSource : uint32_t {
    None,         // not a value parameter
    Literal,      // `fieldValue`: the parameter's own value
    PageVariable, // `pageVariableName`
    PathArgument, // `pathArgumentName`
    PostArgument  // `postArgumentName`
};

/// The source a tag parameter name stands for (None for any other name).
QelValueSource ValueSourceOf(const QelNameKey &parameterName);

/// The value a parameter of that source gives, reading the first occurrence
/// of an argument. False when the host does not find the
/// variable or argument; a literal is always found.
bool ReadFirstValue(QelRequest &request, QelValueSource source, const QelString &parameterValue,
                    QelString &value);

/// Every occurrence of the path or post argument named, from occurrence 0
/// until the host finds no more, joined with "," (a "," goes before a value
/// only when the text gathered so far is not empty). "" when there is none.
QelString JoinArgumentValues(QelRequest &request, QelValueSource source, const QelString &name);

#endif // QEL_TAGS_MODIFYDB_VALUE_PARAMETERS_H
