// Storing a text in a field (see field_value.h).
#include "tags/shared/field_value.h"

#include "foundation/html_encode.h"
#include "foundation/numeric_text.h"
#include "foundation/qel_decimal.h"
#include "host/host_services.h"

const char *const QelRefusedValueHint = "Make sure the value suits the field's type and size.";

namespace {

// The editor reads numbers at the size of the host's number fields.
const int32_t kHostNumberPrecision = 75;
const int32_t kHostNumberScale = 25;

// A refused value is shown in its report up to this many bytes.
const uint32_t kLongestShownValue = 60;

/// The word that names a field of the form in a refusal.
const char *FormWord(QelValueForm form)
{
    switch (form) {
    case QelValueForm::Signed:
        return "integer";
    case QelValueForm::Unsigned:
        return "uinteger";
    case QelValueForm::Floating:
        return "float";
    default:
        return "number";
    }
}

/// The value as a refusal shows it: trimmed, a long one cut (never inside a
/// stored character reference), HTML-encoded.
QelString ShownValue(const QelString &text)
{
    QelString shown(text);
    shown.TrimWhiteSpace();
    return HtmlEncode(ShortenedText(shown, kLongestShownValue, kLongestShownValue - 3));
}

/// What one store does: the request, the field and whether the module
/// itself refused the value (then it is reported already).
struct FieldStore {
    QelRequest &request;
    QelDatabaseHandle handle;
    const QelString &field;
    bool refused;
};

/// Reports and logs a value refused before it reached the host:
/// "The value V " + what + " " + form word + " field F" + tail.
uint32_t RefuseValue(FieldStore &store, QelValueForm form, const QelString &text, const char *what,
                     const char *tail)
{
    QelRequest &request = store.request;
    const QelString &field = store.field;
    store.refused = true;
    QelString message("The value ");
    message.Append(ShownValue(text)).Append(' ').Append(what).Append(' ');
    message.Append(FormWord(form)).Append(" field ").Append(HtmlEncode(field)).Append(tail);
    ReportErrorAndLog(request, message, QelRefusedValueHint);
    return QelStatusBadValue;
}

uint32_t RefuseNoNumber(FieldStore &store, QelValueForm form, const QelString &text)
{
    return RefuseValue(store, form, text, "is not a number, as the", " needs.");
}

/// A whole number for a 32-bit field, refused outside the field's range.
uint32_t StoreWholeNumber(FieldStore &store, QelValueForm form, const QelString &text)
{
    const bool isUnsigned = form == QelValueForm::Unsigned;
    int64_t value = 0;
    switch (TextToCheckedNumber(text, isUnsigned ? 0 : QelSignedLowest,
                                isUnsigned ? QelUnsignedHighest : QelSignedHighest, value)) {
    case QelNumberReading::NoDigits:
        return RefuseNoNumber(store, form, text);
    case QelNumberReading::OutOfRange:
        return RefuseValue(store, form, text, "does not fit the",
                           isUnsigned ? " (0 to 4294967295)." : " (-2147483648 to 2147483647).");
    case QelNumberReading::InRange:
        break;
    }
    if (isUnsigned)
        return SetFieldValueUnsigned(store.request, store.handle, store.field,
                                     static_cast<uint32_t>(value));
    return SetFieldValueSigned(store.request, store.handle, store.field,
                               static_cast<int32_t>(value));
}

uint32_t StoreFloating(FieldStore &store, const QelString &text)
{
    double value = 0.0;
    switch (TextToCheckedDouble(text, value)) {
    case QelNumberReading::NoDigits:
        return RefuseNoNumber(store, QelValueForm::Floating, text);
    case QelNumberReading::OutOfRange:
        return RefuseValue(store, QelValueForm::Floating, text, "does not fit the", ".");
    case QelNumberReading::InRange:
        break;
    }
    return SetFieldValueFloating(store.request, store.handle, store.field, value);
}

/// A decimal number; a text that reads as no number (stray characters,
/// too many digits for the decimal) is refused rather than sent empty.
uint32_t StoreNumber(FieldStore &store, const QelString &text, QelTextReading reading)
{
    const QelDecimal number = reading == QelTextReading::Editor
                                  ? QelDecimal(kHostNumberPrecision, kHostNumberScale, text)
                                  : QelDecimal(text);
    QelString trimmed(text);
    trimmed.TrimWhiteSpace();
    if (!number.HasValue() && !trimmed.IsEmpty())
        return RefuseValue(store, QelValueForm::Number, text, "is not a number that the",
                           " can hold.");
    return SetFieldValueNumber(store.request, store.handle, store.field, number);
}

/// The 'MFSV' call for the form, after the checks.
uint32_t SendValue(FieldStore &store, QelValueForm form, const QelString &text,
                   QelTextReading reading)
{
    QelRequest &request = store.request;
    const QelDatabaseHandle handle = store.handle;
    const QelString &field = store.field;
    switch (form) {
    case QelValueForm::Boolean:
        return SetFieldValueBoolean(request, handle, field,
                                    reading == QelTextReading::Editor
                                        ? text.Compare("true") == QelString::Equal
                                        : text.IsTrue());
    case QelValueForm::Signed:
    case QelValueForm::Unsigned:
        return StoreWholeNumber(store, form, text);
    case QelValueForm::Floating:
        return StoreFloating(store, text);
    case QelValueForm::Number:
        return StoreNumber(store, text, reading);
    case QelValueForm::Text:
        return SetFieldValueText(request, handle, field, text);
    case QelValueForm::LongText:
        return SetFieldValueLongText(request, handle, field, text);
    case QelValueForm::None:
        break;
    }
    return QelFieldValueUnsupportedType;
}

} // namespace

uint32_t StoreFieldText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                        QelValueForm form, const QelString &text, QelTextReading reading)
{
    if (form == QelValueForm::None) {
        QelString message("The database system cannot store a value in the &quot;");
        message.Append(HtmlEncode(field)).Append("&quot; field of the &quot;");
        message.Append(HtmlEncode(GetDatabaseName(request, handle)));
        message.Append("&quot; database, whose type it does not support.");
        ReportErrorAndLog(request, message, "Leave the field out, or give it a supported type.");
        return QelFieldValueUnsupportedType;
    }
    FieldStore store = {request, handle, field, false};
    const uint32_t status = SendValue(store, form, text, reading);
    if (status == 0 || store.refused)
        return status;
    // The host's error text is asked first, before another call replaces it.
    const QelString detail = GetDatabaseErrorText(request, handle);
    QelString message("The database system was unable to store the value of the &quot;");
    message.Append(HtmlEncode(field)).Append("&quot; field in the &quot;");
    message.Append(HtmlEncode(GetDatabaseName(request, handle))).Append("&quot; database.");
    if (!detail.IsEmpty())
        message.Append("\r\n<p>").Append(HtmlEncode(detail));
    ReportErrorAndLog(request, message, QelRefusedValueHint);
    return status;
}
