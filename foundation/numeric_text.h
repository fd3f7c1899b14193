// Conversions between 32-bit integers (and 64-bit counts), doubles and text.
//
// Every number the tags read or write (counts, page numbers, field values,
// parameters) passes through these. The text-to-number conversions never
// fail: text that is not a number gives 0 or the part read so far.
#ifndef QEL_FOUNDATION_NUMERIC_TEXT_H
#define QEL_FOUNDATION_NUMERIC_TEXT_H

#include <stdint.h>

#include "foundation/qel_string.h"

/// The most a width or a decimals count of these conversions is taken as.
constexpr uint32_t QelMaxNumericWidth = 255;

/// Digits of value in radix (2 to 36, from "0123456789ABCDEF...XYZ"), most
/// significant first, padded on the left with "0" to width (0 counts as 1,
/// more than QelMaxNumericWidth counts as that). Another radix gives "".
QelString UnsignedToText(uint32_t value, uint32_t radix = 10, uint32_t width = 1);

/// "-" for a negative value, then UnsignedToText of its magnitude; the width
/// counts the digits only.
QelString SignedToText(int32_t value, uint32_t radix = 10, uint32_t width = 1);

/// UnsignedToText and SignedToText in radix 10, width 1, appended to
/// output without a string of their own.
void AppendUnsignedText(uint32_t value, QelString &output);
void AppendSignedText(int32_t value, QelString &output);

/// Decimal digits of a 64-bit count (page figures, record positions),
/// without leading zeros.
QelString CountToText(uint64_t value);

/// The printf-style "%*.Nf" output of value with field width 4: fixed
/// notation, decimals places (at most QelMaxNumericWidth), padded on the left
/// with blanks to at least 4 characters.
QelString DoubleToText(double value, uint32_t decimals);

/// The shortest text that TextToDouble reads back as the same value: the
/// fewest significant digits that do, written plainly ("3.14159", "0.001",
/// "1000000") while the decimal exponent lies between -7 and 21, and with
/// an exponent beyond ("-1.5e-10", "1e308"). Zero of either sign is "0".
/// A value that is not finite gives the library's text for it ("inf").
QelString DoubleToShortestText(double value);

/// The number in text: trimmed of white space, an optional sign, then digits
/// up to the first that does not belong (in radix 10 commas are passed over
/// as thousands separators), in 32-bit arithmetic that wraps around. Radix
/// 37 or more gives 0. The result reads as signed or unsigned ("-1" gives
/// 0xFFFFFFFF).
uint32_t TextToNumber(const QelString &text, uint32_t radix = 10);

/// The standard library's reading of the longest leading part of text that
/// is a decimal number (optional exponent); 0.0 when there is none.
double TextToDouble(const QelString &text);

/// What a checked reading of a number for a field found.
enum class QelNumberReading : uint32_t {
    InRange,    // the number fits; it is the one the unchecked reading gives
    OutOfRange, // its digits make a number the range does not hold
    NoDigits    // the text holds something, but no number starts it
};

/// The whole numbers a 32-bit field holds.
constexpr int64_t QelSignedLowest = -2147483647 - 1;
constexpr int64_t QelSignedHighest = 2147483647;
constexpr int64_t QelUnsignedHighest = 4294967295;

/// Reads text in radix 10 as TextToNumber does (trimmed, an optional sign,
/// commas passed over, reading up to the first other non-digit; an empty
/// text is 0), but without wrapping around: a number outside lowest to
/// highest gives OutOfRange, and a text that is not empty after trimming
/// and has no digit before the reading stops gives NoDigits. value is set
/// only for InRange, and then equals what TextToNumber gives for the text,
/// read as signed or unsigned.
QelNumberReading TextToCheckedNumber(const QelString &text, int64_t lowest, int64_t highest,
                                     int64_t &value);

/// TextToDouble, checked: a text that is not empty after trimming and has
/// no digit where the number would start gives NoDigits, a number too large
/// for a double gives OutOfRange; value is set only for InRange.
QelNumberReading TextToCheckedDouble(const QelString &text, double &value);

#endif // QEL_FOUNDATION_NUMERIC_TEXT_H
