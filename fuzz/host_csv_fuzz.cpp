// Fuzzes the CSV reader of export and import: any bytes must be read without
// a crash, and whatever it reads must come back the same after the writer
// has written it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/engine/csv.h"

namespace {

std::vector<std::vector<std::string>> ReadAll(const std::string &input, bool *ok)
{
    size_t offset = 0;
    // Small reads, so records cross the reader's buffer refills.
    qelhost::CsvReader reader(
        [&](char *buffer, size_t capacity) {
            size_t n = std::min<size_t>({capacity, input.size() - offset, 7});
            std::memcpy(buffer, input.data() + offset, n);
            offset += n;
            return n;
        },
        1 << 20);
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> values;
    while (reader.Next(&values))
        records.push_back(values);
    *ok = reader.Error().empty();
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    bool ok = false;
    std::vector<std::vector<std::string>> records = ReadAll(input, &ok);
    if (!ok)
        return 0;
    char *written = nullptr;
    size_t writtenSize = 0;
    std::FILE *file = open_memstream(&written, &writtenSize);
    {
        qelhost::CsvWriter writer(file);
        for (const auto &record : records) {
            for (const std::string &value : record)
                writer.Value(value.data(), value.size());
            writer.EndRecord();
        }
    }
    std::fclose(file);
    std::string output(written, writtenSize);
    std::free(written);
    bool again = false;
    if (ReadAll(output, &again) != records || !again)
        std::abort();
    return 0;
}
