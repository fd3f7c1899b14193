// Host bridge: records and field values of an open database.
//
// The value operations read and write the handle's current record (or the
// new record that NewRecord started). There is one operation per value form;
// the signed form serves integer fields, the unsigned form uinteger fields.
// The status of a value read does not reach the caller: a caller that must
// tell a missing field from an empty value asks GetFieldInfo first.
#ifndef QEL_HOST_RECORD_SERVICES_H
#define QEL_HOST_RECORD_SERVICES_H

#include <stdint.h>

#include "foundation/qel_decimal.h"
#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "host/value_forms.h"
#include "qel/qel.h"

/// 'MRCt': the number of records of the database; 0 after a failure.
uint32_t CountRecords(QelRequest &request, QelDatabaseHandle handle);

/// 'MRCr': starts a new, empty record. Status.
uint32_t NewRecord(QelRequest &request, QelDatabaseHandle handle);

/// 'MRAd': stores the new record; it becomes the current record. Status.
uint32_t AddRecord(QelRequest &request, QelDatabaseHandle handle);

/// 'MRUp': stores the changed values of the current record. Status.
uint32_t UpdateRecord(QelRequest &request, QelDatabaseHandle handle);

/// 'MRDl': deletes the record with the ID (the text of the unique-ID field).
/// Status.
uint32_t DeleteRecord(QelRequest &request, QelDatabaseHandle handle, const QelString &recordId);

/// 'MRDA': deletes every record. Status.
uint32_t DeleteAllRecords(QelRequest &request, QelDatabaseHandle handle);

/// 'MFSV' in each form. Status.
uint32_t SetFieldValueBoolean(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                              bool value);
uint32_t SetFieldValueSigned(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                             int32_t value);
uint32_t SetFieldValueUnsigned(QelRequest &request, QelDatabaseHandle handle,
                               const QelString &field, uint32_t value);
uint32_t SetFieldValueFloating(QelRequest &request, QelDatabaseHandle handle,
                               const QelString &field, double value);
/// The number is sent as its ToText.
uint32_t SetFieldValueNumber(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                             const QelDecimal &value);
uint32_t SetFieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                           const QelString &value);
uint32_t SetFieldValueLongText(QelRequest &request, QelDatabaseHandle handle,
                               const QelString &field, const QelString &value);

/// 'MFGV' in each form: the value, or false / 0 / 0.0 / "" after a failure.
bool GetFieldValueBoolean(QelRequest &request, QelDatabaseHandle handle, const QelString &field);
int32_t GetFieldValueSigned(QelRequest &request, QelDatabaseHandle handle, const QelString &field);
uint32_t GetFieldValueUnsigned(QelRequest &request, QelDatabaseHandle handle,
                               const QelString &field);
double GetFieldValueFloating(QelRequest &request, QelDatabaseHandle handle, const QelString &field);
/// A decimal of precision 75 and scale 25 read from the host's text (from
/// "" after a failure).
QelDecimal GetFieldValueNumber(QelRequest &request, QelDatabaseHandle handle,
                               const QelString &field);
QelString GetFieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field);
QelString GetFieldValueLongText(QelRequest &request, QelDatabaseHandle handle,
                                const QelString &field);
/// GetFieldValueText appended to output, without a string of its own.
void AppendFieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                          QelString &output);
/// GetFieldValueNumber appended to output as its ToText, or with decimals
/// as its FormatWithDecimals(*decimals, true), without a string or a number
/// of its own.
void AppendFieldValueNumber(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                            const uint32_t *decimals, QelString &output);

/// 'MFGV' in the given form, as plain text: "1"/"0" for booleans, integers
/// in decimal, floating values with DoubleToText and 1 decimal, numbers as
/// their text, texts as stored (not encoded). "" for QelValueForm::None,
/// whose field is not read.
QelString GetFieldValueAsText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                              QelValueForm form);

#endif // QEL_HOST_RECORD_SERVICES_H
