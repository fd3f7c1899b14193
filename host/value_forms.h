// The value form that a field's type code selects: which of the host's typed
// value services (record_services.h) reads and writes the field's values.
// The one table of type codes the three tags share, for storing a text into
// a field, showing a value, building controls and reading record IDs.
#ifndef QEL_HOST_VALUE_FORMS_H
#define QEL_HOST_VALUE_FORMS_H

#include <stdint.h>

/// How values of a field type travel to and from the host.
enum class QelValueForm : uint32_t {
    Boolean,  // boolean, SQL_BIT
    Signed,   // integer, SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT
    Unsigned, // uinteger
    Floating, // float, SQL_DECIMAL, SQL_FLOAT, SQL_REAL, SQL_DOUBLE
    Number,   // number, SQL_NUMERIC, SQL_BIGINT
    Text,     // text, SQL_CHAR, SQL_VARCHAR
    LongText, // long text, SQL_LONGVARCHAR
    None      // any other type: no form serves it
};

/// The form for a field info word (by its type code).
QelValueForm ValueFormOf(uint32_t info);

#endif // QEL_HOST_VALUE_FORMS_H
