// The comment beside each service code in qel.h against the layout table:
// the same services in the same order, and each argument the comment names
// of the kind its letter says, so that neither can be changed alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "bridge/service_layouts.h"

namespace {

struct ProseService {
    std::string name;  // QelServiceWriteOutput
    std::string prose; // "a1 text in, a2 its length cell in (length only, no zero)"
    bool database;
};

// The services of qel.h's two enums, each with the comment above it.
std::vector<ProseService> ReadProse()
{
    std::ifstream in(QEL_HEADER_PATH);
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::vector<ProseService> services;
    for (bool database : {false, true}) {
        const std::string head =
            database ? "/* databaseDispatcher services. */" : "/* serviceDispatcher services. */";
        size_t start = text.find(head), end = text.find("};", start);
        if (start == std::string::npos || end == std::string::npos)
            return {};
        std::string block = text.substr(start + head.size(), end - start - head.size());
        static const std::regex entry(
            R"(/\*\s*((?:[^*]|\*(?!/))*?)\s*\*/\s*(Qel\w+)\s*=\s*QEL_FOURCC)");
        for (std::sregex_iterator it(block.begin(), block.end(), entry), last; it != last; ++it)
            services.push_back({(*it)[2], (*it)[1], database});
    }
    return services;
}

// The kind of each argument as the comment says it ('-' for none named):
// c capacity, s size, p read and rewritten, b answer buffer, z a cell
// written, i anything read.
std::string KindsOf(std::string prose, int count)
{
    prose = std::regex_replace(prose, std::regex(R"(\([^)]*\)|"[^"]*")"), "");
    prose = std::regex_replace(prose, std::regex(" or 0"), "");
    std::string kinds(size_t(count), '-');
    static const std::regex argument(R"(\ba([1-6]) ([^,]*(, (?!a[1-6] )[^,]*)*))");
    for (std::sregex_iterator it(prose.begin(), prose.end(), argument), last; it != last; ++it) {
        int n = std::stoi((*it)[1]);
        std::string what = std::regex_replace((*it)[2].str(), std::regex(R"(\s+$)"), "");
        char kind = '?';
        if (what.find("capacity") != std::string::npos)
            kind = 'c';
        else if (what.find("size in") != std::string::npos ||
                 what.find("length cell in") != std::string::npos)
            kind = 's';
        else if (what.find("in/out") != std::string::npos)
            kind = 'p';
        else if (what.find("buffer out") != std::string::npos)
            kind = 'b';
        else if (what.size() >= 3 && what.compare(what.size() - 3, 3, "out") == 0)
            kind = 'z';
        else if (what.size() >= 2 && what.compare(what.size() - 2, 2, "in") == 0)
            kind = 'i';
        if (n <= count)
            kinds[size_t(n - 1)] = kind;
    }
    return kinds;
}

// A layout's letters as KindsOf says them.
std::string KindsOfLayout(const std::string &letters)
{
    std::string kinds = letters;
    for (char &k : kinds)
        k = k == 't' || k == 'l' || k == 'v' || k == 'n' ? 'i' : k == 'w' ? 'b' : k;
    return kinds;
}

TEST(ServiceProseTest, QelHeaderDescribesEveryLayoutOfTheTable)
{
    std::vector<ProseService> prose = ReadProse();
    ASSERT_EQ(std::size(qelbridge::kServiceLayouts), prose.size()) << QEL_HEADER_PATH;
    for (size_t i = 0; i < prose.size(); ++i) {
        const qelbridge::ServiceLayout &layout = qelbridge::kServiceLayouts[i];
        const ProseService &service = prose[i];
        SCOPED_TRACE(service.name + ": " + service.prose);
        EXPECT_EQ(service.database, layout.database);
        EXPECT_EQ(KindsOfLayout(layout.args), KindsOf(service.prose, service.database ? 6 : 5));
        // A text sent with its length only says so at its size cell.
        std::string args = layout.args;
        for (size_t a = 0; a + 1 < args.size(); ++a)
            if (args[a] == 't' || args[a] == 'l')
                EXPECT_EQ(args[a] == 'l',
                          std::regex_search(service.prose, std::regex("a" + std::to_string(a + 2) +
                                                                      " [^,]*length")))
                    << "a" << a + 1;
    }
}

} // namespace
