// engine_fixture.h: a fresh site and a started database system per test.
#ifndef QEL_TESTS_ENGINE_FIXTURE_H
#define QEL_TESTS_ENGINE_FIXTURE_H

#include "tests/engine/engine_client.h"

namespace qeltest {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        engine = qelhost::OpenEngine(site.Settings(), &error);
        ASSERT_TRUE(engine) << error;
        client = std::make_unique<Client>(engine);
        ASSERT_EQ(0u, client->Start());
    }

    // A stored database with the given fields, open in the given mode.
    uint32_t MakeDatabase(const std::string &name,
                          const std::vector<std::pair<std::string, uint32_t>> &fields,
                          uint32_t mode = QelAccessShared)
    {
        uint32_t h = client->OpenOk(name, QelAccessExclusive);
        for (const auto &field : fields)
            EXPECT_EQ(0u, client->AddField(h, field.first, field.second))
                << field.first << client->ErrorText(h);
        if (mode == QelAccessExclusive)
            return h;
        client->Close(h);
        return client->OpenOk(name, mode);
    }

    SiteFolder site;
    std::shared_ptr<qelhost::Engine> engine;
    std::unique_ptr<Client> client;
};

} // namespace qeltest

#endif
