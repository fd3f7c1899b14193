// cells.h: how the host reads the module's cells and texts and answers texts.
//
// Every argument of a service is the address of something in the caller's
// memory (a 32-bit cell, a text, a buffer), or 0. These helpers are the only
// code of the host that reads or writes there, so that every service answers
// with the same rule:
// - a text to the host comes with a size cell holding its length + 1, or
//   its length where the service counts without the terminator;
// - a text from the host fits a buffer whose size cell holds at least its
//   length; the host writes it (and a terminator when there is room), sets
//   the cell to the length and answers 0. Otherwise it writes nothing, sets
//   the cell to the length + 1 (room for the terminator on the retry) and
//   answers 'MBtS'.
#ifndef QELHOST_BOUNDARY_CELLS_H
#define QELHOST_BOUNDARY_CELLS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "qel/qel.h"

namespace qelhost {

// The 32-bit cell at address, 0 when the caller passed none.
inline uint32_t ReadCell(QelArg address)
{
    if (address == 0)
        return 0;
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
    return value;
}

// Writes the cell at address; nothing when the caller passed none.
inline void WriteCell(QelArg address, uint32_t value)
{
    if (address != 0)
        std::memcpy(reinterpret_cast<void *>(address), &value, sizeof value);
}

// The 64-bit floating-point value at address; 0 when the caller passed none.
inline double ReadDouble(QelArg address)
{
    double value = 0;
    if (address != 0)
        std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
    return value;
}

// Writes the 64-bit floating-point value at address, when there is one.
inline void WriteDouble(QelArg address, double value)
{
    if (address != 0)
        std::memcpy(reinterpret_cast<void *>(address), &value, sizeof value);
}

// The one answer rule for a text from the host (see above). Without a size
// cell, or for a text no cell can count, the call fails.
inline uint32_t AnswerText(QelArg buffer, QelArg sizeCell, std::string_view text)
{
    if (sizeCell == 0 || text.size() > 0xFFFFFFF0u)
        return QelStatusFailed;
    const uint32_t capacity = ReadCell(sizeCell);
    const uint32_t length = static_cast<uint32_t>(text.size());
    if (length > capacity || (length > 0 && buffer == 0)) {
        WriteCell(sizeCell, length + 1);
        return QelStatusBufferTooSmall;
    }
    char *out = reinterpret_cast<char *>(buffer);
    if (length > 0 && out)
        std::memcpy(out, text.data(), length);
    if (length < capacity && out)
        out[length] = '\0';
    WriteCell(sizeCell, length);
    return 0;
}

// A text to the host, exactly as many bytes as its size cell counts (less
// the terminator when countsTerminator); without a cell, up to the first
// zero. False when the text is missing.
inline bool ReadText(QelArg text, QelArg sizeCell, bool countsTerminator, std::string *out)
{
    const char *chars = reinterpret_cast<const char *>(text);
    if (sizeCell == 0) {
        if (!chars)
            return false;
        *out = chars;
        return true;
    }
    const uint32_t size = ReadCell(sizeCell);
    const uint32_t length = countsTerminator ? (size > 0 ? size - 1 : 0) : size;
    if (length > 0 && !chars)
        return false;
    out->assign(chars ? chars : "", length);
    return true;
}

// A text to the host that ends at its first zero, within the bytes its size
// cell counts; "" when it is missing.
inline std::string ReadTextToZero(QelArg text, QelArg sizeCell)
{
    if (text == 0)
        return std::string();
    const char *data = reinterpret_cast<const char *>(text);
    if (sizeCell == 0)
        return std::string(data);
    const uint32_t size = ReadCell(sizeCell);
    const void *zero = std::memchr(data, 0, size);
    return std::string(data, zero ? size_t(static_cast<const char *>(zero) - data) : size);
}

// A name (of a database or field): every byte the size cell counts, less the
// terminator, so that a name with a NUL inside is seen whole (and refused),
// never cut at the NUL.
inline std::string ReadName(QelArg text, QelArg sizeCell)
{
    if (text == 0)
        return std::string();
    const char *data = reinterpret_cast<const char *>(text);
    if (sizeCell == 0)
        return std::string(data);
    std::string name(data, ReadCell(sizeCell));
    if (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name;
}

// A record ID: a text (ending at its first zero), or a number cell when the
// value type cell says QelValueUnsigned or QelValueSigned.
inline std::string ReadRecordId(QelArg value, QelArg sizeCell, QelArg typeCell)
{
    const uint32_t type = typeCell ? ReadCell(typeCell) : uint32_t(QelValueText);
    if (type == QelValueUnsigned)
        return std::to_string(ReadCell(value));
    if (type == QelValueSigned)
        return std::to_string(int32_t(ReadCell(value)));
    return ReadTextToZero(value, sizeCell);
}

} // namespace qelhost

#endif
