// Which pages change data: the modify tag's modes that write, in any letter
// case, and the first writing tag of a scanned page.
#include <gtest/gtest.h>

#include "server/pages/page_scanner.h"
#include "server/pages/page_writes.h"

namespace qelhost {
namespace {

TEST(PageWrites, EveryModeButTheListingsWrites)
{
    // The mode is compared without surrounding blanks and in any letter case, so " UpdateRecord\t"
    // writes. A mode holding a variable reference counts as writing, since its final value cannot
    // be read from the page text. An unknown mode such as "addRecords" does not write.
    const struct {
        const char *mode;
        bool writes;
    } cases[] = {
        {"listDatabases", false},
        {"listFields", false},
        {"LISTFIELDS", false},
        {"createDatabase", true},
        {"deleteDatabase", true},
        {"addField", true},
        {"deleteField", true},
        {"addRecord", true},
        {"deleteRecord", true},
        {"updateRecord", true},
        {"export", true},
        {"import", true},
        {" UpdateRecord\t", true},
        {"&qelVar(m);", true},
        {"x&QELVAR(m);", true},
        {"addRecords", false},
        {"", false},
        {"list", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModifyModeWrites(c.mode), c.writes) << "[" << c.mode << "]";
}

TEST(PageWrites, TheFirstWritingTagIsAModifyTagWhoseFirstModeWrites)
{
    // This lookup compares exactly, so each spelling used in the pages below must be listed.
    // otherTag is registered too, so that its row tests the choice by tag name and not merely
    // plain text.
    auto lookup = [](std::string_view name) -> std::optional<uint32_t> {
        if (name == "qelModifyDatabase" || name == "QELMODIFYDATABASE" || name == "otherTag")
            return 0x20u;
        return std::nullopt;
    };
    const struct {
        const char *page;
        const char *found; // the mode of the tag found, or null
    } cases[] = {
        {"<qelModifyDatabase mode=listFields><qelModifyDatabase mode=addRecord>", "addRecord"},
        {"<QELMODIFYDATABASE mode=import>", "import"},
        {"<qelModifyDatabase mode=listFields mode=addRecord>", nullptr},
        {"<otherTag mode=addRecord>", nullptr},
        {"<qelModifyDatabase databaseName=x>", nullptr},
        {"text only", nullptr},
    };
    for (const auto &c : cases) {
        // FirstWritingTag returns a pointer, so the items stay in a named vector until its last
        // use.
        const std::vector<PageItem> items = ScanPage(c.page, lookup);
        const PageItem *found = FirstWritingTag(items);
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << c.page;
            continue;
        }
        // ASSERT, not EXPECT, because the next line dereferences found.
        ASSERT_NE(found, nullptr) << c.page;
        EXPECT_EQ(*FindAttribute(found->attributes, "mode"), c.found) << c.page;
    }
}

} // namespace
} // namespace qelhost
