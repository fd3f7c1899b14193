// Field assignment of the modify tag: stores a text in a field of the
// current (or new) record in the form that the field's type selects, and the
// loop that pairs the tag's `fieldName` parameters with their values.
#ifndef QEL_TAGS_MODIFYDB_FIELD_ASSIGNMENT_H
#define QEL_TAGS_MODIFYDB_FIELD_ASSIGNMENT_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "tags/modifydb/modify_call.h"

/// Stores text in field by the field's type: booleans by IsTrue, integers
/// and floats read from the text (empty counts as 0), numbers as a default
/// decimal, texts as they are. A field the host does not know is reported
/// and logged and its status returned; a type no value form serves stores
/// nothing and gives QelModifyUnknownType.
uint32_t AssignFieldText(ModifyCall &call, const QelString &field, const QelString &text);

/// What a `pageVariableName` naming no variable does to its field.
enum class QelMissingVariable : uint32_t {
    LeaveField, // addRecord: the field stays unset
    StoreEmpty  // updateRecord: the field gets the empty text
};

/// Runs through the tag's parameters in order and assigns every value
/// parameter to the `fieldName` that stands directly before it: a literal,
/// a page variable, or every occurrence of a path or post argument joined
/// with ",". The assignments' statuses are not looked at: a field that
/// cannot be set is reported by the assignment and the loop goes on.
void AssignFieldsFromParameters(ModifyCall &call, QelMissingVariable missingVariable);

#endif // QEL_TAGS_MODIFYDB_FIELD_ASSIGNMENT_H
