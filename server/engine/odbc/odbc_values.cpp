// odbc_values.cpp: the types of columns and the texts of their values: what
// a page gives as a column takes, and a column's text in the form asked.
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "server/engine/odbc/odbc_backend.h"

namespace qelhost {

uint32_t PresentedCode(const OdbcColumn &column)
{
    const uint32_t code = OdbcTypeCode(column.sqlType);
    switch (code) {
    case QelTypeSqlWChar:
        return QelTypeSqlChar;
    case QelTypeSqlWVarChar:
        return QelTypeSqlVarChar;
    case QelTypeSqlWLongVarChar:
        return QelTypeSqlLongVarChar;
    case QelTypeSqlDecimal:
        return QelTypeSqlNumeric;
    default:
        return code;
    }
}

// Binary columns: the binary types but those that hold text values a
// driver describes as binary (MariaDB's uuid and inet addresses).
bool IsBinaryColumn(const OdbcColumn &column)
{
    const uint32_t code = OdbcTypeCode(column.sqlType);
    if (code != QelTypeSqlBinary && code != QelTypeSqlVarBinary && code != QelTypeSqlLongVarBinary)
        return false;
    const std::string type = ToLowerAscii(column.typeName);
    return type != "uuid" && type != "inet4" && type != "inet6";
}

// Whether a column is presented as text: the date, time and timestamp
// types, GUIDs, intervals and other types without an ODBC type code, money
// (which psqlODBC describes as a floating type), binary data (as hex
// digits), the text values a driver describes as binary, and on a server
// whose values are cast to their types (PostgreSQL) every type it
// describes as text that is not one of its text types (json, inet, arrays,
// enums).
bool PresentedAsText(const OdbcColumn &column, const OdbcDialect &dialect)
{
    const uint32_t code = OdbcTypeCode(column.sqlType);
    if (code == 0 || code == QelTypeSqlDateTime || code == QelTypeSqlTime ||
        code == QelTypeSqlTimestamp || code == QelTypeSqlGuid || code == QelTypeSqlBinary ||
        code == QelTypeSqlVarBinary || code == QelTypeSqlLongVarBinary)
        return true;
    const std::string type = ToLowerAscii(column.typeName);
    if (type == "money")
        return true;
    if (dialect.castsTypedText && IsTextCode(code)) {
        static const char *const kTextTypes[] = {"varchar",   "text",  "char",
                                                 "bpchar",    "name",  "character varying",
                                                 "character", "citext"};
        for (const char *name : kTextTypes)
            if (type == name)
                return false;
        return true;
    }
    return false;
}

// A unique-constraint violation (SQLSTATE 23000 or PostgreSQL's 23505; the
// SQLite driver says HY000 and names the constraint in its text).
bool IsUniqueViolation(const std::string &state, const std::string &error)
{
    if (state == "23505")
        return true;
    if (ToLowerAscii(error).find("unique constraint failed") != std::string::npos)
        return true;
    if (state.rfind("23", 0) == 0 || error.find("(23") != std::string::npos) {
        std::string folded = ToLowerAscii(error);
        return folded.find("unique") != std::string::npos ||
               folded.find("duplicate") != std::string::npos;
    }
    return false;
}

// A number written with an exponent ("1.5e3", "-2E-2") as plain decimal
// digits, exactly; any other text as it is. Exponents past 400 are left
// alone (and then refused as no number).
std::string WithoutExponent(const std::string &text)
{
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos || e == 0)
        return text;
    std::string mantissa = text.substr(0, e), sign;
    if (mantissa[0] == '-' || mantissa[0] == '+') {
        sign = mantissa[0] == '-' ? "-" : "";
        mantissa.erase(0, 1);
    }
    char *end = nullptr;
    const std::string exponentText = text.substr(e + 1);
    errno = 0;
    long exponent = std::strtol(exponentText.c_str(), &end, 10);
    if (exponentText.empty() || *end != '\0' || errno == ERANGE || exponent > 400 ||
        exponent < -400)
        return text;
    size_t point = mantissa.find('.');
    std::string digits = mantissa;
    long scale = 0; // digits after the point
    if (point != std::string::npos) {
        digits.erase(point, 1);
        scale = long(mantissa.size() - point - 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return text;
    scale -= exponent;
    if (scale <= 0)
        return sign + digits + std::string(size_t(-scale), '0');
    if (size_t(scale) >= digits.size())
        digits.insert(0, size_t(scale) - digits.size() + 1, '0');
    digits.insert(digits.size() - size_t(scale), ".");
    return sign + digits;
}

// A value in one of the forms as the text a column of the info word takes.
bool ToColumnText(const FormValue &value, const OdbcColumn &column, Value *text, std::string *why)
{
    const uint32_t code = CodeOf(column.info);
    if (value.form == QelValueDouble && !std::isfinite(value.doubleValue)) {
        *why = "The field " + column.name + " cannot hold an infinite or undefined number.";
        return false;
    }
    std::string given = FormValueText(value);
    if (column.binary) {
        // Binary data as the hex digits it is shown with, two a byte.
        const std::string digits = Trimmed(given);
        const bool even = digits.size() % 2 == 0;
        if (!even || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *why = "The value for the field " + column.name +
                   " is not binary data written as hex digits, two a byte.";
            return false;
        }
        if (digits.empty())
            text->reset();
        else
            *text = digits;
        return true;
    }
    if (IsTextCode(code) || code == 0) {
        // A date, a uuid... shown as text has no empty value: empty is none.
        if (column.asText && Trimmed(given).empty())
            text->reset();
        else
            *text = given;
        return true;
    }
    std::string trimmed = Trimmed(given);
    if (trimmed.empty()) { // an empty box leaves a typed column without a value
        text->reset();
        return true;
    }
    if (IsBitCode(code)) {
        bool truth = false;
        if (value.form == QelValueText && !ReadBoolean(trimmed, &truth)) {
            *why = "The value " + trimmed + " is neither true nor false, as the field " +
                   column.name + " needs.";
            return false;
        }
        if (value.form != QelValueText)
            truth = trimmed != "0";
        *text = truth ? "1" : "0";
        return true;
    }
    if (IsFloatCode(code)) {
        // Not a number and the infinities, as PostgreSQL writes them.
        const std::string folded = ToLowerAscii(trimmed);
        const bool negative = !folded.empty() && folded[0] == '-';
        const std::string word = folded.substr(folded[0] == '-' || folded[0] == '+' ? 1 : 0);
        if (word == "nan" && folded == word) {
            *text = "NaN";
            return true;
        }
        if (word == "inf" || word == "infinity") {
            *text = negative ? "-Infinity" : "Infinity";
            return true;
        }
    }
    if (IsNumericCode(code)) {
        std::string canonical;
        if (!IsFloatCode(code))
            trimmed = WithoutExponent(trimmed); // 1e3 is 1000, exactly
        if (!CanonicalDecimal(trimmed, &canonical).empty()) {
            char *end = nullptr;
            double d = std::strtod(trimmed.c_str(), &end);
            if (!IsFloatCode(code) || end != trimmed.c_str() + trimmed.size() ||
                !std::isfinite(d)) {
                *why = "The value " + trimmed + " is not a number, as the field " + column.name +
                       " needs.";
                return false;
            }
            canonical = DoubleToShortestText(d);
        }
        if (IsExactCode(code)) {
            // The data source would round away what its scale does not keep.
            size_t point = canonical.find('.');
            size_t fraction = point == std::string::npos ? 0 : canonical.size() - point - 1;
            if (column.digits >= 0 && fraction > size_t(column.digits)) {
                *why = "The value " + trimmed + " has more digits after the point than the field " +
                       column.name + " keeps (" + std::to_string(column.digits) + ").";
                return false;
            }
        }
        if (IsIntegerCode(code)) {
            if (canonical.find('.') != std::string::npos) {
                *why = "The value " + trimmed + " is not a whole number, as the field " +
                       column.name + " needs.";
                return false;
            }
            // A data source without strict types (SQLite) would keep a
            // number past the column's range as a rounded floating value.
            long long low = 0, high = 0;
            if (IntegerLimits(code, &low, &high)) {
                errno = 0;
                long long n = std::strtoll(canonical.c_str(), nullptr, 10);
                if (errno == ERANGE || n < low || n > high) {
                    *why = "The value " + trimmed + " is out of the range of the field " +
                           column.name + ".";
                    return false;
                }
            }
        }
        *text = canonical;
        return true;
    }
    *text = given; // dates, times and others: the driver reads the text
    return true;
}

// A column's text in the form asked.
bool FromColumnText(const Value &stored, const OdbcColumn &column, uint32_t form, FormValue *out,
                    std::string *why)
{
    out->form = form;
    const std::string text = stored.value_or("");
    const uint32_t code = CodeOf(column.info);
    if (form == QelValueText) {
        out->text = text;
        return true;
    }
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return true; // NULL and empty give the form's zero
    bool truth = false;
    if ((IsBitCode(code) || !IsNumericCode(code)) && ReadBoolean(trimmed, &truth)) {
        if (form == QelValueDouble)
            out->doubleValue = truth ? 1.0 : 0.0;
        else if (form == QelValueSigned)
            out->signedValue = truth ? 1 : 0;
        else
            out->unsignedValue = truth ? 1 : 0;
        return true;
    }
    char *end = nullptr;
    if (form == QelValueDouble) {
        out->doubleValue = std::strtod(trimmed.c_str(), &end);
        if (end != trimmed.c_str() + trimmed.size()) {
            out->doubleValue = 0;
            *why = "The value of the field " + column.name + " is not a number.";
            return false;
        }
        return true;
    }
    errno = 0;
    long long n = std::strtoll(trimmed.c_str(), &end, 10);
    if (end != trimmed.c_str() + trimmed.size()) {
        // A decimal with a fraction of zeros still reads as a whole number.
        double d = std::strtod(trimmed.c_str(), &end);
        if (end != trimmed.c_str() + trimmed.size() || d != std::floor(d) ||
            std::fabs(d) > 9.3e18) {
            *why = "The value of the field " + column.name + " is not a whole number.";
            return false;
        }
        n = (long long)d;
    }
    if (form == QelValueSigned) {
        if (errno == ERANGE || n < -2147483648LL || n > 2147483647LL) {
            *why =
                "The value of the field " + column.name + " does not fit a signed 32-bit number.";
            return false;
        }
        out->signedValue = int32_t(n);
    } else {
        if (errno == ERANGE || n < 0 || n > 4294967295LL) {
            *why = "The value of the field " + column.name +
                   " does not fit an unsigned 32-bit number.";
            return false;
        }
        out->unsignedValue = uint32_t(n);
    }
    return true;
}

bool ReadsAsGiven(const Value &stored, const PendingValue &pending, const OdbcColumn &column)
{
    if (stored == pending.text)
        return true;
    if (stored && pending.text && IsNumericCode(CodeOf(column.info)) && !column.asText) {
        std::string canonical;
        if (CanonicalDecimal(WithoutExponent(Trimmed(*stored)), &canonical).empty() &&
            canonical == *pending.text)
            return true;
    }
    const FormValue &given = pending.given;
    FormValue read;
    std::string why;
    if (!FromColumnText(stored, column, given.form, &read, &why))
        return false;
    switch (given.form) {
    case QelValueUnsigned:
        return read.unsignedValue == given.unsignedValue;
    case QelValueSigned:
        return read.signedValue == given.signedValue;
    case QelValueDouble:
        return read.doubleValue == given.doubleValue;
    default:
        return read.text == given.text;
    }
}

std::string EscapeLike(const std::string &value)
{
    std::string escaped;
    for (char c : value) {
        if (c == '!' || c == '%' || c == '_')
            escaped += '!';
        escaped += c;
    }
    return escaped;
}

} // namespace qelhost
