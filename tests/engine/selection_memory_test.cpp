// Pages of a selection read the way the listing tags read them (search,
// count, first record, jump, next records), against a model of the records:
// the rows and counts stay exact while the connection remembers counts and
// where pages began, across writes through the same connection and another.
#include <algorithm>
#include <functional>

#include "tests/engine/engine_fixture.h"

namespace qeltest {
namespace {

struct Record {
    int64_t id;
    std::string name;
    int score;
};

struct Selection {
    const char *criteria;
    std::function<bool(const Record &)> matches;
    std::function<bool(const Record &, const Record &)> before; // order without the ID
};

struct Page {
    uint32_t count = 0;
    std::vector<int64_t> ids;
    bool operator==(const Page &other) const { return count == other.count && ids == other.ids; }
};

std::ostream &operator<<(std::ostream &out, const Page &page)
{
    out << page.count << " found:";
    for (int64_t id : page.ids)
        out << ' ' << id;
    return out;
}

constexpr uint32_t kPageSize = 10;

class SelectionMemoryTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        handle = MakeDatabase("Pages", {{"Name", Info(QelTypeText, QelFieldIndexed, 20)},
                                        {"Score", Info(QelTypeInteger, QelFieldIndexed)}});
        for (int i = 0; i < 237; ++i)
            Add(*client, handle);
    }

    // Adds a record whose name and score repeat often, so orders have ties.
    void Add(Client &through, uint32_t h)
    {
        const int n = next++;
        Record record{0, "n" + std::to_string(n * 7 % 13), n % 5};
        ASSERT_EQ(0u, through.AddRecord(
                          h, {{"Name", record.name}, {"Score", std::to_string(record.score)}}));
        record.id = std::stoll(through.Text(h, "QELIDFIELD"));
        model.push_back(record);
    }

    void Delete(Client &through, uint32_t h, size_t index)
    {
        ASSERT_EQ(0u, through.ById(QelDbDeleteRecord, h, std::to_string(model[index].id)));
        model.erase(model.begin() + long(index));
    }

    // A page as the listing tags read it.
    Page Read(Client &through, uint32_t h, const std::string &criteria, uint32_t page,
              uint32_t pageSize = kPageSize)
    {
        Page read;
        EXPECT_EQ(0u, through.Search(h, criteria)) << through.ErrorText(h);
        read.count = through.CountOf(QelDbCountSearchResults, h);
        if (through.Simple(QelDbMoveToFirstRecord, h) != 0)
            return read;
        if (page > 1 && through.Jump(h, int32_t((page - 1) * pageSize)) != 0)
            return read;
        for (uint32_t n = 0; n < pageSize; ++n) {
            read.ids.push_back(std::stoll(through.Text(h, "QELIDFIELD")));
            if (through.Simple(QelDbMoveToNextRecord, h) != 0)
                break;
        }
        return read;
    }

    Page Expected(const Selection &selection, uint32_t page, uint32_t pageSize = kPageSize) const
    {
        std::vector<Record> found;
        std::copy_if(model.begin(), model.end(), std::back_inserter(found), selection.matches);
        std::stable_sort(found.begin(), found.end(), [&](const Record &a, const Record &b) {
            if (selection.before(a, b) || selection.before(b, a))
                return selection.before(a, b);
            return a.id < b.id;
        });
        Page expected;
        expected.count = uint32_t(found.size());
        for (size_t i = size_t(page - 1) * pageSize; i < found.size() && i < page * pageSize; ++i)
            expected.ids.push_back(found[i].id);
        return expected;
    }

    // Pages forward, back, a jump near one seen, page 1, a reload and one
    // past the last, of every selection.
    void CheckPages(Client &through, uint32_t h, const std::string &when)
    {
        static const Selection selections[] = {
            {"ORDER BY Name", [](const Record &) { return true; },
             [](const Record &a, const Record &b) { return a.name < b.name; }},
            {"ORDER BY Name DESC", [](const Record &) { return true; },
             [](const Record &a, const Record &b) { return a.name > b.name; }},
            {"Score >= 2 ORDER BY Name DESC, Score", [](const Record &r) { return r.score >= 2; },
             [](const Record &a, const Record &b) {
                 return a.name != b.name ? a.name > b.name : a.score < b.score;
             }},
            {"Score <> 3", [](const Record &r) { return r.score != 3; },
             [](const Record &, const Record &) { return false; }},
        };
        for (const Selection &selection : selections)
            for (uint32_t page : {1u, 12u, 13u, 11u, 20u, 24u, 2u, 12u, 12u, 9u, 30u, 24u})
                EXPECT_EQ(Expected(selection, page), Read(through, h, selection.criteria, page))
                    << when << ": " << selection.criteria << ", page " << page;
    }

    uint32_t handle = 0;
    std::vector<Record> model;
    int next = 0;
};

TEST_F(SelectionMemoryTest, PagesAndCountsStayExactAcrossWritesOfThisConnectionAndOthers)
{
    CheckPages(*client, handle, "at first");

    // Another connection adds and deletes, among them records where pages began.
    Client other(engine);
    ASSERT_EQ(0u, other.Start());
    uint32_t o = other.OpenOk("Pages");
    for (int i = 0; i < 6; ++i)
        Add(other, o);
    for (size_t index : {0u, 110u, 111u, 120u, 200u})
        Delete(other, o, index);
    CheckPages(*client, handle, "after writes of another connection");

    // This connection writes.
    for (size_t index : {5u, 6u, 130u})
        Delete(*client, handle, index);
    for (int i = 0; i < 4; ++i)
        Add(*client, handle);
    CheckPages(*client, handle, "after writes of this connection");

    // A write that changes no count moves records within the order.
    ASSERT_EQ(0u, client->Search(handle, ""));
    ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, handle, std::to_string(model[40].id)));
    ASSERT_EQ(0u, client->SetText(handle, "Name", "n0"));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, handle));
    model[40].name = "n0";
    CheckPages(*client, handle, "after an update");

    // The next request on the same connection (the pool gives it back).
    client->Close(handle);
    ASSERT_EQ(0u, client->Stop());
    ASSERT_EQ(0u, client->Start());
    handle = client->OpenOk("Pages");
    CheckPages(*client, handle, "on the next request");
    CheckPages(other, o, "on the other connection");
    other.Close(o);
    other.Stop();
}

// The cursor sizes the window of a page by the last run through the same
// selection; pages of other sizes than the last (longer, shorter, a jump
// that lands inside the window of the first record) stay exact.
TEST_F(SelectionMemoryTest, PagesOfAnotherSizeThanTheLastStayExact)
{
    const Selection byName{"ORDER BY Name", [](const Record &) { return true; },
                           [](const Record &a, const Record &b) { return a.name < b.name; }};
    const std::pair<uint32_t, uint32_t> reads[] = {
        {10, 1}, {10, 2}, {25, 1}, {25, 3}, {3, 1},  {3, 2},  {3, 9},   {1, 5},
        {1, 6},  {40, 2}, {40, 6}, {7, 1},  {7, 34}, {7, 35}, {250, 1}, {2, 2},
    };
    for (const auto &[size, page] : reads)
        EXPECT_EQ(Expected(byName, page, size), Read(*client, handle, byName.criteria, page, size))
            << "pages of " << size << ", page " << page;
}

} // namespace
} // namespace qeltest
