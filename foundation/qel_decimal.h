// QelDecimal: the exact decimal number behind the field type number.
//
// Values arrive as text, are checked and normalised by Parse, are rounded
// for display and leave as text; the module does no arithmetic with them.
// The value is kept as a byte string: "o" for zero, otherwise a sign byte
// ("p" or "n"), an exponent byte and the significant digits two to a byte
// (all but the sign byte negated for a negative number). An empty value
// means "no value": what a failed parse or an overflow leaves behind.
#ifndef QEL_FOUNDATION_QEL_DECIMAL_H
#define QEL_FOUNDATION_QEL_DECIMAL_H

#include <stdint.h>

#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

class QelDecimal : public QelObject {
public:
    /// The two sizes in use: the default (numbers from tag parameters) and
    /// the one of every value exchanged with the host's number fields.
    enum : int32_t {
        DefaultPrecision = 38,
        DefaultScale = 8,
        HostPrecision = 75,
        HostScale = 25
    };

    /// Error codes an operation passes to the error hook after emptying the
    /// value.
    enum : int32_t {
        ErrorTooManyDigits = -2053,    // more integer digits than precision - scale
        ErrorMisplacedSign = -2054,    // a "+" or "-" after the start of the number
        ErrorBadCharacter = -2045,     // not a digit, point, blank or sign
        ErrorSecondPoint = -2044,      // a second decimal point
        ErrorOverflowToMaximum = -2046 // (hook only) sets fifty nines
    };

    /// The most decimals FormatWithDecimals pads to; a larger count (such as
    /// a negative precision text read as unsigned) is cut to this.
    static constexpr uint32_t MaxFormatDecimals = 255;

    /// No value, default size (38, 8).
    QelDecimal();
    /// text parsed with the default size.
    explicit QelDecimal(const QelString &text);
    /// text parsed with the given size (see SetPrecision for valid sizes).
    QelDecimal(int32_t precision, int32_t scale, const QelString &text = QelString());
    /// Copies value, precision and scale.
    QelDecimal(const QelDecimal &other);
    QelDecimal &operator=(const QelDecimal &other);
    ~QelDecimal() override;

    /// Sets the size before any value is held: precision 1 to 100 or -1
    /// (keep), scale -1 (keep) or 0 to the new precision; any other
    /// arguments leave both unchanged.
    void SetPrecision(int32_t precision, int32_t scale);

    /// Replaces the value by the number read from text. Empty text gives no
    /// value; bad text gives no value or zero by the error hook.
    void Parse(const QelString &text);

    /// Plain decimal text: no exponent, no grouping, no leading "+"; "0" for
    /// zero, the empty text for no value.
    QelString ToText() const;

    /// Rounds half away from zero to decimals places (below 0 or above the
    /// scale means the scale). A carry into too many integer digits empties
    /// the value and raises ErrorTooManyDigits.
    void RoundTo(int32_t decimals);

    /// Text with exactly decimals places (at most MaxFormatDecimals), rounded
    /// first when round is set; "0.00" for no value with 2, "" with 0.
    QelString FormatWithDecimals(uint32_t decimals, bool round) const;

    /// Appends to output what a number of this size read from the length
    /// bytes at text would give: its ToText, or with decimals its
    /// FormatWithDecimals(*decimals, true). Neither this number nor the heap
    /// is touched: a listing formats a number of every record this way.
    void AppendTextOf(const char *text, uint32_t length, const uint32_t *decimals,
                      QelString &output) const;

    /// Digit places after the point that the value holds; 0 for zero and no value.
    uint32_t DecimalCount() const;
    /// Digits before the point; 0 for zero, for no value and below 1.
    uint32_t IntegerDigitCount() const;

    /// Empties the value, then sets it by code: ErrorSecondPoint, -2055 and
    /// every code not listed below give zero; ErrorOverflowToMaximum gives
    /// fifty nines (read with the number's own size); -2054 to -2047, -2045,
    /// -2043 to -2041 and 2001 to 2003 leave no value.
    void HandleError(int32_t code);

    /// Whether the number has a value (zero counts as a value).
    bool HasValue() const { return !value_.IsEmpty(); }
    /// Whether the number is zero.
    bool IsZero() const { return value_.Length() == 1 && value_.CharAt(0) == 'o'; }
    /// Whether the number is below zero.
    bool IsNegative() const { return !value_.IsEmpty() && value_.CharAt(0) == 'n'; }
    int32_t Precision() const { return precision_; }
    int32_t Scale() const { return scale_; }
    /// The encoded value.
    const QelString &Value() const { return value_; }

private:
    QelString value_;   // encoded number; empty = no value
    int32_t precision_; // most significant digits, 1 to 100
    int32_t scale_;     // most digits after the point, 0 to precision
};

#endif // QEL_FOUNDATION_QEL_DECIMAL_H
