// csv_test_support.h: reading and writing transfer files held in memory, for
// the CSV tests. Reading hands the reader a few bytes at a time, so that
// records, quotes, CR LF pairs and byte order marks cross its refills.
#ifndef QEL_TESTS_ENGINE_CSV_TEST_SUPPORT_H
#define QEL_TESTS_ENGINE_CSV_TEST_SUPPORT_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/engine/csv.h"

namespace qeltest {

using Records = std::vector<std::vector<std::string>>;

// The records of bytes, read step bytes at a time; *error gets the reader's error.
inline Records ReadCsv(const std::string &bytes, std::string *error, size_t step)
{
    size_t offset = 0;
    qelhost::CsvReader reader([&](char *buffer, size_t capacity) {
        size_t n = std::min<size_t>({capacity, bytes.size() - offset, step});
        std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return n;
    });
    Records records;
    std::vector<std::string> values;
    while (reader.Next(&values))
        records.push_back(values);
    *error = reader.Error();
    return records;
}

// The bytes the writer makes of records.
inline std::string WriteCsv(const Records &records, qelhost::CsvEncoding encoding,
                            char separator = ',')
{
    char *data = nullptr;
    size_t size = 0;
    std::FILE *file = open_memstream(&data, &size);
    {
        qelhost::CsvWriter writer(file, encoding, separator);
        for (const auto &record : records) {
            for (const std::string &value : record)
                writer.Value(value.data(), value.size());
            writer.EndRecord();
        }
    }
    std::fclose(file);
    std::string out(data, size);
    std::free(data);
    return out;
}

} // namespace qeltest

#endif
