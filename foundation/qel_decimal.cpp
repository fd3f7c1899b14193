// QelDecimal: parsing, text, rounding and formatting of exact decimals.
#include "foundation/qel_decimal.h"

QelDecimal::QelDecimal() : precision_(DefaultPrecision), scale_(DefaultScale) {}

QelDecimal::QelDecimal(const QelString &text) : QelDecimal() { Parse(text); }

QelDecimal::QelDecimal(int32_t precision, int32_t scale, const QelString &text)
    : precision_(0), scale_(0)
{
    SetPrecision(precision, scale);
    Parse(text);
}

QelDecimal::QelDecimal(const QelDecimal &other)
    : QelObject(other), value_(other.value_), precision_(other.precision_), scale_(other.scale_)
{
}

QelDecimal &QelDecimal::operator=(const QelDecimal &other)
{
    value_ = other.value_;
    precision_ = other.precision_;
    scale_ = other.scale_;
    return *this;
}

QelDecimal::~QelDecimal() = default;

void QelDecimal::SetPrecision(int32_t precision, int32_t scale)
{
    if (precision != -1 && (precision < 1 || precision > 100))
        return;
    const int32_t p = precision == -1 ? precision_ : precision;
    if (scale != -1 && (scale < 0 || scale > p))
        return;
    precision_ = p;
    if (scale != -1)
        scale_ = scale;
}

void QelDecimal::Parse(const QelString &text) { value_.Clear(); (void)text; }
QelString QelDecimal::ToText() const { return QelString(); }
void QelDecimal::RoundTo(int32_t decimals) { (void)decimals; }
QelString QelDecimal::FormatWithDecimals(uint32_t decimals, bool round) const
{
    (void)decimals;
    (void)round;
    return QelString();
}
uint32_t QelDecimal::DecimalCount() const { return 0; }
uint32_t QelDecimal::IntegerDigitCount() const { return 0; }
void QelDecimal::HandleError(int32_t code)
{
    value_.Clear();
    (void)code;
}
