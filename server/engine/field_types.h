// field_types.h: the field types of the internal databases and the rules
// that decide which values and names they accept.
//
// Values cross the dispatcher in four forms (text, unsigned, signed, double);
// every conversion between a form and a field's type goes through here, and
// a conversion that would lose or change anything is refused with a reason.
#ifndef QELHOST_ENGINE_FIELD_TYPES_H
#define QELHOST_ENGINE_FIELD_TYPES_H

#include <cstdint>
#include <string>
#include <variant>

#include "qel/qel.h"
#include "server/common/case_folding.h"

namespace qelhost {

// A value as SQLite stores it: integer, real or text.
using SqlValue = std::variant<int64_t, double, std::string>;

// A value in one of the dispatcher's forms.
struct FormValue {
    uint32_t form = QelValueText; // QelValueText, QelValueUnsigned, QelValueSigned, QelValueDouble
    std::string text;             // the text form
    uint32_t unsignedValue = 0;   // the unsigned form (also booleans)
    int32_t signedValue = 0;      // the signed form
    double doubleValue = 0.0;     // the double form
};

constexpr uint32_t kDefaultTextSize = 250;      // size of a text field declared with 0
constexpr uint32_t kMaxTextSize = 65535;        // longest text field
constexpr size_t kMaxLongTextBytes = 16u << 20; // longest long text value
constexpr int kDecimalDigits = 75;              // digits of a number value
constexpr int kDecimalScale = 25;               // digits after the point

inline uint32_t TypeCode(uint32_t info)
{
    return (info & QelFieldTypeMask) >> QelFieldTypeShift;
}

// The largest length of a text field of this info word (0 means 250).
uint32_t TextLimit(uint32_t info);

// Name rules. Each returns "" when the name is acceptable, else the reason.
// Letters are the ASCII ones, and with latin1Letters also the Latin-1
// letters 0xC0-0xFF but for the signs 0xD7 and 0xF7 (the internal databases
// store names as Latin-1; a data source's names stay ASCII).
bool IsNameLetter(char c, bool latin1Letters);
std::string CheckDatabaseName(const std::string &name, bool latin1Letters = false);
std::string CheckFieldName(const std::string &name, bool latin1Letters = false);

// Refuses a database or field name holding a NUL byte or another control
// character (0x00 to 0x1F, 0x7F), whatever else the name rules allow: such a
// name would be cut or shown differently from what was stored. `what` is
// "database" or "field".
std::string CheckNameBytes(const std::string &name, const char *what);

// Checks a field info word for a new field and returns it as stored (text
// size 0 made 250, auto-unique made indexed and unique, unused bits cleared).
// Returns "" in *error when the word is acceptable.
uint32_t NormalizeFieldInfo(uint32_t info, std::string *error);

// The info word of a type name ("Integer", "counter"...), or 0 when unknown.
uint32_t TypeInfoForName(const std::string &name);

// The name of a type code as the editor lists it ("integer"...), "" if none.
const char *TypeName(uint32_t typeCode);

// A value in one of the forms as text: numbers in decimal, a double as the
// shortest text that reads back as it (an infinite or undefined one as
// "inf", "-inf" or "nan": callers that store numbers refuse those first).
std::string FormValueText(const FormValue &value);

// Converts a value in one of the forms to what a field of the given info
// word stores. Returns "" on success, else why the value does not fit.
std::string ToStored(const FormValue &value, uint32_t info, const std::string &fieldName,
                     SqlValue *stored);

// Converts a stored value to the form asked. Returns "" on success, else why
// it cannot be given in that form (the output is then the form's zero).
std::string FromStored(const SqlValue &stored, uint32_t info, uint32_t form, FormValue *out);

// The text of a stored value, as export writes it and text reads give it.
std::string StoredToText(const SqlValue &stored, uint32_t info);

// The stored value of a field that was never set.
SqlValue DefaultStored(uint32_t info);

// Decimal texts: parses an exact decimal and gives its canonical form (no
// leading zeros, no trailing zeros after the point, "0" for zero). Returns
// "" on success, else the reason (not a number, too many digits).
std::string CanonicalDecimal(const std::string &text, std::string *canonical);

// Compares two decimal texts by value: negative, 0 or positive.
int CompareDecimalTexts(const char *a, size_t aLength, const char *b, size_t bLength);

// The shortest text that reads back as the same double.
std::string DoubleToShortestText(double value);

} // namespace qelhost

#endif
