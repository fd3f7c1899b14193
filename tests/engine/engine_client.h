// engine_client.h: drives DatabaseService through Dispatch with the same
// arguments the module's host-call layer passes (texts with size cells, number
// cells, buffers answered in the 'MBtS' protocol), for the engine's tests.
#ifndef QEL_TESTS_ENGINE_CLIENT_H
#define QEL_TESTS_ENGINE_CLIENT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/boundary/database_service.h"
#include "tests/support/temp_folder.h"

namespace qeltest {

// Only the address travels to Dispatch, so the cell or buffer must stay alive until the call
// returns. The helpers below keep theirs in locals or parameters for that reason. A null pointer
// comes out as 0, the same as an argument left out of Call.
inline QelArg A(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

// A site folder of its own for each test, removed afterwards.
class SiteFolder {
public:
    // create_directories also makes the missing parent, so .qel and transfers both exist before an
    // engine opens. The database file itself is not made here.
    SiteFolder() { std::filesystem::create_directories(root_ / ".qel" / "transfers"); }
    qelhost::EngineSettings Settings() const
    {
        return {root_ / ".qel" / "databases.sqlite", root_ / ".qel" / "transfers"};
    }
    std::filesystem::path Transfers() const { return root_ / ".qel" / "transfers"; }
    std::filesystem::path Root() const { return root_; }

private:
    // Must stay declared before root_: members are initialised in declaration order, and root_ is
    // read from temp_.Path().
    TempFolder temp_{"qel-engine-test"};
    const std::filesystem::path root_ = temp_.Path();
};

// One tag call's database system.
class Client {
public:
    // sources: the data sources a start with a connection text reaches
    // (none: such a start is refused).
    explicit Client(std::shared_ptr<qelhost::Engine> engine,
                    std::shared_ptr<qelhost::DataSourceBackends> sources = nullptr)
        : service_(std::move(engine), std::move(sources))
    {}

    // The helpers below all end up here. Arguments not named are passed as 0, and the result is
    // the service's status, where 0 means success.
    uint32_t Call(uint32_t code, QelArg a1 = 0, QelArg a2 = 0, QelArg a3 = 0, QelArg a4 = 0,
                  QelArg a5 = 0, QelArg a6 = 0)
    {
        return service_.Dispatch(code, a1, a2, a3, a4, a5, a6);
    }

    uint32_t Start() { return Call(QelDbStartSystem); }
    uint32_t StartWith(const std::string &connection)
    {
        // Sizes of texts count the closing NUL, so a connection text of 10 characters is passed as
        // 11.
        uint32_t size = uint32_t(connection.size() + 1);
        return Call(QelDbStartSystem, 0, A(connection.c_str()), A(&size));
    }
    uint32_t Stop() { return Call(QelDbStopSystem); }

    // A service taking one name (a2, a3) and maybe a handle.
    uint32_t Named(uint32_t code, const std::string &name, uint32_t handle = 0,
                   uint32_t *cell = nullptr)
    {
        // The size includes the NUL: "People" is passed as 7.
        uint32_t size = uint32_t(name.size() + 1);
        // Handle 0 means no handle at all: a1 is then 0, not the address of a cell holding 0. The
        // cell in a6 works both ways, carrying the field info in for AddField and out for
        // FieldInfo.
        return Call(code, handle ? A(&handle) : 0, A(name.c_str()), A(&size), 0, 0, A(cell));
    }
    uint32_t Create(const std::string &name) { return Named(QelDbCreateDatabase, name); }
    uint32_t Delete(const std::string &name) { return Named(QelDbDeleteDatabase, name); }

    uint32_t Open(const std::string &name, uint32_t mode, uint32_t *handle,
                  const std::string &idField = "")
    {
        // The service gets a local cell, so *handle keeps its old value when opening fails.
        uint32_t cell = 0, size = uint32_t(name.size() + 1), idSize = uint32_t(idField.size() + 1);
        uint32_t status = Call(QelDbOpenDatabase, A(&cell), A(name.c_str()), A(&size),
                               A(idField.c_str()), A(&idSize), A(&mode));
        if (status == 0)
            *handle = cell;
        return status;
    }
    uint32_t OpenOk(const std::string &name, uint32_t mode = QelAccessShared,
                    const std::string &idField = "")
    {
        // Stays 0 if the open fails. EXPECT_EQ records the failure without ending the test, so the
        // caller goes on with handle 0.
        uint32_t handle = 0;
        EXPECT_EQ(0u, Open(name, mode, &handle, idField)) << ErrorText(0);
        return handle;
    }
    uint32_t Close(uint32_t handle) { return Call(QelDbCloseDatabase, A(&handle)); }

    // A text answer in the 'MBtS' protocol: first with `capacity` bytes,
    // then once more with what the host asks for.
    uint32_t TextAnswer(uint32_t code, uint32_t handle, std::string *text, uint32_t *a6 = nullptr,
                        uint32_t capacity = 32)
    {
        std::vector<char> buffer(capacity);
        // In: the room in the buffer. Out: the length of the text, or after
        // QelStatusBufferTooSmall the room to provide. With the small default of 32, longer texts
        // take the second path.
        uint32_t size = capacity;
        uint32_t status = Call(code, A(&handle), A(buffer.data()), A(&size), 0, 0, A(a6));
        if (status == QelStatusBufferTooSmall) {
            // Resizing may move the storage, so buffer.data() is taken again for the second call.
            // It is tried just once more; a second refusal goes back to the caller as the status.
            buffer.assign(size, '\0');
            status = Call(code, A(&handle), A(buffer.data()), A(&size), 0, 0, A(a6));
        }
        // The string is built from the size, not up to a NUL. On failure *text is left alone.
        if (status == 0)
            *text = std::string(buffer.data(), size);
        return status;
    }
    std::string ErrorText(uint32_t handle)
    {
        std::string text;
        // The status is dropped, so an error text that cannot be read comes back as an empty
        // string.
        TextAnswer(QelDbGetErrorText, handle, &text, nullptr, 128);
        return text;
    }
    std::string DatabaseName(uint32_t handle)
    {
        std::string text;
        TextAnswer(QelDbGetDatabaseName, handle, &text);
        return text;
    }
    uint32_t CountOf(uint32_t code, uint32_t handle = 0)
    {
        // The status is not reported: a call that fails without writing the cell looks like a
        // count of 0. Use Call where the difference matters.
        uint32_t count = 0;
        Call(code, handle ? A(&handle) : 0, 0, 0, 0, 0, A(&count));
        return count;
    }
    std::vector<std::string> DatabaseNames()
    {
        std::vector<std::string> names;
        uint32_t n = CountOf(QelDbCountDatabases);
        for (uint32_t i = 0; i < n; ++i) {
            std::string name;
            // A copy for the a6 cell, so the service never holds the address of the loop counter.
            uint32_t index = i;
            std::vector<char> buffer(32);
            uint32_t size = 32;
            uint32_t status =
                Call(QelDbGetDatabaseNameAt, 0, A(buffer.data()), A(&size), 0, 0, A(&index));
            if (status == QelStatusBufferTooSmall) {
                buffer.assign(size, 0);
                status =
                    Call(QelDbGetDatabaseNameAt, 0, A(buffer.data()), A(&size), 0, 0, A(&index));
            }
            // A name that cannot be read is skipped, so the list can be shorter than the count.
            if (status == 0)
                names.emplace_back(buffer.data(), size);
        }
        return names;
    }

    uint32_t AddField(uint32_t handle, const std::string &name, uint32_t info)
    {
        // info is this function's own copy, so its address can serve as the a6 cell.
        return Named(QelDbAddField, name, handle, &info);
    }
    uint32_t FieldInfo(uint32_t handle, const std::string &name, uint32_t *info)
    {
        *info = 0;
        // The cell was zeroed first, so a failed lookup cannot leave the info of an earlier field
        // in it.
        return Named(QelDbGetFieldInfo, name, handle, info);
    }
    std::vector<std::string> FieldNames(uint32_t handle)
    {
        std::vector<std::string> names;
        uint32_t n = CountOf(QelDbCountFields, handle);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t cell = i;
            std::string name;
            // Position i goes in through the a6 cell. Positions that give an error are left out of
            // the list.
            if (TextAnswer(QelDbGetFieldAt, handle, &name, &cell) == 0)
                names.push_back(name);
        }
        return names;
    }

    uint32_t Simple(uint32_t code, uint32_t handle) { return Call(code, A(&handle)); }

    uint32_t SetText(uint32_t handle, const std::string &field, const std::string &value)
    {
        // The value's size counts its NUL too. The type cell describes the value passed, not the
        // field: the tests also set integer fields this way, with texts such as "1980".
        uint32_t size = uint32_t(field.size() + 1), valueSize = uint32_t(value.size() + 1),
                 type = QelValueText;
        return Call(QelDbSetFieldValue, A(&handle), A(field.c_str()), A(&size), A(value.c_str()),
                    A(&valueSize), A(&type));
    }
    uint32_t SetNumber(uint32_t handle, const std::string &field, uint32_t type, uint32_t value)
    {
        // Numbers go as their four raw bytes, with no NUL to count. value is a parameter, so its
        // address is good for the whole call.
        uint32_t size = uint32_t(field.size() + 1), valueSize = 4;
        return Call(QelDbSetFieldValue, A(&handle), A(field.c_str()), A(&size), A(&value),
                    A(&valueSize), A(&type));
    }
    uint32_t SetDouble(uint32_t handle, const std::string &field, double value)
    {
        uint32_t size = uint32_t(field.size() + 1), valueSize = 8, type = QelValueDouble;
        return Call(QelDbSetFieldValue, A(&handle), A(field.c_str()), A(&size), A(&value),
                    A(&valueSize), A(&type));
    }
    uint32_t GetText(uint32_t handle, const std::string &field, std::string *value,
                     uint32_t capacity = 64)
    {
        // QelValueText asks for the answer as text whatever the field's type is; an integer field
        // holding 1980 is read as "1980".
        uint32_t size = uint32_t(field.size() + 1), type = QelValueText;
        std::vector<char> buffer(capacity);
        uint32_t valueSize = capacity;
        uint32_t status = Call(QelDbGetFieldValue, A(&handle), A(field.c_str()), A(&size),
                               A(buffer.data()), A(&valueSize), A(&type));
        // Same two steps as TextAnswer, with valueSize as the cell that brings back the room to
        // provide.
        if (status == QelStatusBufferTooSmall) {
            buffer.assign(valueSize, 0);
            status = Call(QelDbGetFieldValue, A(&handle), A(field.c_str()), A(&size),
                          A(buffer.data()), A(&valueSize), A(&type));
        }
        if (status == 0)
            *value = std::string(buffer.data(), valueSize);
        return status;
    }
    std::string Text(uint32_t handle, const std::string &field)
    {
        std::string value;
        // A failed read is recorded as a test failure and gives an empty string, so use GetText
        // where an error is expected.
        EXPECT_EQ(0u, GetText(handle, field, &value)) << field << ": " << ErrorText(handle);
        return value;
    }
    uint32_t GetNumber(uint32_t handle, const std::string &field, uint32_t type, uint32_t *value)
    {
        uint32_t size = uint32_t(field.size() + 1), valueSize = 4;
        *value = 0;
        return Call(QelDbGetFieldValue, A(&handle), A(field.c_str()), A(&size), A(value),
                    A(&valueSize), A(&type));
    }
    uint32_t GetDouble(uint32_t handle, const std::string &field, double *value)
    {
        uint32_t size = uint32_t(field.size() + 1), valueSize = 8, type = QelValueDouble;
        *value = 0;
        return Call(QelDbGetFieldValue, A(&handle), A(field.c_str()), A(&size), A(value),
                    A(&valueSize), A(&type));
    }

    uint32_t Search(uint32_t handle, const std::string &criteria)
    {
        // Clears first so that each search starts afresh. The status of the clear is dropped; the
        // caller sees that of the search.
        Simple(QelDbClearSearch, handle);
        uint32_t size = uint32_t(criteria.size() + 1);
        return Call(QelDbSearch, A(&handle), A(criteria.c_str()), A(&size));
    }
    uint32_t ById(uint32_t code, uint32_t handle, const std::string &id)
    {
        // Unlike the names, an ID is passed without its NUL: "101" has size 3.
        uint32_t size = uint32_t(id.size()), type = QelValueText;
        return Call(code, A(&handle), A(id.c_str()), A(&size), 0, 0, A(&type));
    }
    uint32_t Jump(uint32_t handle, int32_t count)
    {
        // The cast keeps the bit pattern, so a jump of -1 travels as 0xFFFFFFFF.
        uint32_t cell = uint32_t(count);
        return Call(QelDbJumpRecords, A(&handle), 0, 0, 0, 0, A(&cell));
    }
    uint32_t Transfer(uint32_t code, uint32_t handle, const std::string &path,
                      const std::string &fields, uint32_t *count)
    {
        uint32_t size = uint32_t(path.size() + 1), listSize = uint32_t(fields.size() + 1);
        *count = 0;
        // The field list is sent for exports alone; an import ignores fields. a6 receives the
        // number of records.
        return Call(code, A(&handle), A(path.c_str()), A(&size),
                    code == QelDbExportRecords ? A(fields.c_str()) : 0,
                    code == QelDbExportRecords ? A(&listSize) : 0, A(count));
    }

    // Adds one record from field=value texts.
    uint32_t AddRecord(uint32_t handle,
                       const std::vector<std::pair<std::string, std::string>> &values)
    {
        uint32_t status = Simple(QelDbNewRecord, handle);
        if (status)
            return status;
        // Stops at the first value refused and returns its status; the record begun above is then
        // not added.
        for (const auto &value : values)
            if ((status = SetText(handle, value.first, value.second)) != 0)
                return status;
        return Simple(QelDbAddRecord, handle);
    }

    // The value of one field of every record of the selection, in order.
    std::vector<std::string> Column(uint32_t handle, const std::string &field)
    {
        std::vector<std::string> values;
        // Any status but 0 ends the loop, so an error while moving looks like the end of the
        // selection.
        for (uint32_t s = Simple(QelDbMoveToFirstRecord, handle); s == 0;
             s = Simple(QelDbMoveToNextRecord, handle))
            values.push_back(Text(handle, field));
        return values;
    }

    qelhost::DatabaseService &service() { return service_; }

private:
    qelhost::DatabaseService service_;
};

inline std::string Fourcc(uint32_t code)
{
    // Four zero bytes would print as nothing readable, so success is shown as "0".
    if (code == 0)
        return "0";
    std::string text;
    // Highest byte first: 0x4D427453 gives "MBtS".
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((code >> shift) & 0xFF);
    return text;
}

inline uint32_t Info(uint32_t type, uint32_t flags = 0, uint32_t size = 0)
{
    // Only the type is shifted. The flags are already in place and the size takes the low bits, so
    // a size must not reach into the flag bits.
    return (type << QelFieldTypeShift) | flags | size;
}

inline std::string ReadFile(const std::filesystem::path &path)
{
    // Binary keeps CR LF pairs as they are. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::filesystem::path &path, const std::string &content)
{
    // Replaces an existing file. The stream closes on return, so the content is ready for an
    // import right after the call.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace qeltest

#endif
