// Fuzzes QelDecimal: parsing any text at any size, then rounding and
// formatting, with the invariants of the value checked after each step.
//
// Input: byte 0 = precision, byte 1 = scale, byte 2 = decimals for rounding
// and formatting; the rest is the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "foundation/qel_decimal.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// The text of a value: an optional "-", digits, at most one point, no
// leading zero before another digit, no trailing zero after the point.
void CheckText(const QelString &text)
{
    const char *s = text.CString();
    uint32_t n = text.Length();
    Check(n != 0);
    uint32_t i = s[0] == '-' ? 1 : 0;
    Check(i < n);
    bool point = false;
    for (uint32_t k = i; k < n; ++k) {
        if (s[k] == '.') {
            Check(!point && k > i && k + 1 < n);
            point = true;
        } else {
            Check(s[k] >= '0' && s[k] <= '9');
        }
    }
    if (n - i > 1 && s[i] == '0')
        Check(s[i + 1] == '.');
    if (point)
        Check(s[n - 1] != '0');
}

void CheckValue(const QelDecimal &d)
{
    if (!d.HasValue()) {
        Check(d.ToText().Length() == 0);
        Check(d.DecimalCount() == 0 && d.IntegerDigitCount() == 0);
        return;
    }
    const QelString text = d.ToText();
    CheckText(text);
    Check(d.IntegerDigitCount() <= static_cast<uint32_t>(d.Precision() - d.Scale()));
    Check(d.DecimalCount() <= static_cast<uint32_t>(d.Scale()) + 1);
    // Its own text reads back to the same value.
    QelDecimal again(d.Precision(), d.Scale(), text);
    Check(again.Value().Compare(d.Value()) == QelString::Equal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int32_t precision = data[0] % 104; // a few invalid sizes too
    const int32_t scale = data[1] % 104;
    const uint32_t decimals = data[2];
    const QelString text(reinterpret_cast<const char *>(data + 3), static_cast<uint32_t>(size - 3));

    QelDecimal d(precision, scale, text);
    CheckValue(d);

    QelDecimal rounded(d);
    rounded.RoundTo(static_cast<int32_t>(decimals % 120) - 10);
    CheckValue(rounded);
    if (rounded.HasValue()) {
        int32_t asked = static_cast<int32_t>(decimals % 120) - 10;
        if (asked < 0 || asked > d.Scale())
            asked = d.Scale();
        Check(rounded.DecimalCount() <= static_cast<uint32_t>(asked));
    }

    for (bool round : {false, true}) {
        const QelString formatted = d.FormatWithDecimals(decimals, round);
        if (!d.HasValue() && decimals == 0) {
            Check(formatted.Length() == 0);
            continue;
        }
        if (decimals == 0)
            continue;
        const uint32_t point = formatted.Find('.');
        Check(point != QelString::NotFound && point > 0);
        const uint32_t places = formatted.Length() - point - 1;
        Check(places >= decimals);
        if (round && d.HasValue() && decimals <= static_cast<uint32_t>(d.Scale()))
            Check(places == decimals);
    }
    return 0;
}
