// Fuzzes the numeric text conversions: TextToNumber against a plain reading
// of its rules, TextToDouble against strtod on decimal text, the checked
// readings against the plain ones, and the integer and shortest double
// texts read back.
//
// Input: byte 0 = radix (taken modulo 40), then the text.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/numeric_text.h"

namespace {

uint32_t PlainTextToNumber(const std::string &source, uint32_t radix)
{
    if (radix > 36)
        return 0;
    const char *blanks = " \t\r\n";
    size_t first = source.find_first_not_of(blanks, 0, 4);
    if (first == std::string::npos)
        return 0;
    size_t last = source.find_last_not_of(blanks, std::string::npos, 4);
    std::string text = source.substr(first, last - first + 1);
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    uint32_t result = 0;
    for (; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        int digit;
        if (radix == 10) {
            if (c == ',')
                continue;
            if (c < '0' || c > '9')
                break;
            digit = c - '0';
        } else {
            digit = c >= 'A' ? c - 'A' + 10 : c - '0';
            if (digit < 0 || static_cast<uint32_t>(digit) >= radix)
                break;
        }
        result = result * radix + static_cast<uint32_t>(digit);
    }
    return negative ? 0u - result : result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t radix = data[0] % 40u;
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    const QelString text(bytes.data(), static_cast<uint32_t>(bytes.size()));

    if (TextToNumber(text, radix) != PlainTextToNumber(bytes, radix))
        abort();

    // Where the library reads plain decimal text it is the oracle; text that it
    // reads as an infinity, a NaN or hexadecimal is no number at all.
    const double value = TextToDouble(text);
    char *readTo = nullptr;
    const double expected = strtod(bytes.c_str(), &readTo); // stops at a 0 byte, as CString does
    const size_t read = static_cast<size_t>(readTo - bytes.c_str());
    if (strspn(bytes.c_str(), " \t\n\v\f\r0123456789.eE+-") >= read) {
        if (memcmp(&value, &expected, sizeof value) != 0)
            abort();
    } else if (value != value) {
        abort();
    }

    // The checked readings: within range they are the plain ones; what they
    // refuse is either beyond the range or holds something but no digit.
    for (const bool isUnsigned : {false, true}) {
        int64_t checked = 0;
        const QelNumberReading reading =
            TextToCheckedNumber(text, isUnsigned ? 0 : QelSignedLowest,
                                isUnsigned ? QelUnsignedHighest : QelSignedHighest, checked);
        if (reading == QelNumberReading::InRange &&
            static_cast<uint32_t>(checked) != TextToNumber(text, 10))
            abort();
        if (reading == QelNumberReading::NoDigits && TextToNumber(text, 10) != 0)
            abort();
    }
    double checkedDouble = 0.0;
    const QelNumberReading doubleReading = TextToCheckedDouble(text, checkedDouble);
    if (doubleReading == QelNumberReading::InRange &&
        memcmp(&checkedDouble, &value, sizeof value) != 0)
        abort();

    // A number taken from the input, written and read back in every radix.
    uint32_t number = 0;
    memcpy(&number, data, size < 4 ? size : 4);
    for (uint32_t r = 2; r <= 36; ++r) {
        const QelString digits = UnsignedToText(number, r, data[0] % 40u);
        if (TextToNumber(digits, r) != number)
            abort();
    }
    if (TextToNumber(SignedToText(static_cast<int32_t>(number))) != number)
        abort();

    // The shortest text of a double reads back as the same double, for the
    // value read and for the input's bytes taken as a double.
    double bits = 0.0;
    memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
    for (const double d : {value, bits}) {
        if (!isfinite(d))
            continue;
        const double back = TextToDouble(DoubleToShortestText(d));
        if (back != d)
            abort();
    }

    // DoubleToText never cuts what it prints.
    const QelString printed = DoubleToText(value, radix);
    if (printed.Length() < 4 && value == value)
        abort();
    return 0;
}
