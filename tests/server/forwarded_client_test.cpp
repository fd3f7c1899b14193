// Trusted proxies: the ranges of the setting, and the visitor that the
// forwarding headers name, believed only from a trusted peer.
#include <gtest/gtest.h>

#include "server/common/forwarded_client.h"

namespace qelhost {
namespace {

TEST(TrustedProxies, RangesAndTheAddressesInThem)
{
    std::vector<AddressRange> ranges;
    std::string error;
    ASSERT_TRUE(ParseAddressRanges(" 127.0.0.1, 10.1.0.0/16 ,fd00::/8, ::1", &ranges, &error))
        << error;
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", false},
        {"10.1.255.7", true},
        {"10.2.0.1", false},
        {"fd12:3456::1", true},
        {"fe80::1", false},
        {"::1", true},
        {"::ffff:10.1.2.3", true},
        {"::ffff:10.3.2.1", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto &[address, inside] : cases)
        EXPECT_EQ(InAddressRanges(address, ranges), inside) << address;
    ASSERT_TRUE(ParseAddressRanges("", &ranges, &error));
    EXPECT_FALSE(InAddressRanges("127.0.0.1", ranges)); // none trusted

    // A prefix may not be longer than its address (32 bits for IPv4, 128 for IPv6), empty, not a
    // number or given twice. Host names are not looked up.
    for (const char *bad : {"localhost", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::1/129",
                            "1.2.3", "10.0.0.0/8/8"}) {
        EXPECT_FALSE(ParseAddressRanges(bad, &ranges, &error)) << bad;
        EXPECT_NE(error.find("is not an address or a range"), std::string::npos) << bad;
    }
}

// Each case gives a peer, whether its own connection is TLS, and its headers; the visitor that
// comes out is compared field by field.
TEST(TrustedProxies, TheVisitorIsBelievedOnlyFromATrustedPeer)
{
    std::vector<AddressRange> trusted;
    std::string error;
    ASSERT_TRUE(ParseAddressRanges("127.0.0.1, 10.0.0.0/8", &trusted, &error));
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        const char *peer;
        bool tls;
        Headers headers;
        const char *address; // the client's address seen
        bool secure;
        const char *host;
        // Expected value of "forwarded or not proxied". It is false where forwarding headers came
        // but named no visitor to believe: from a peer outside the ranges, or with an unknown node
        // in the chain.
        bool loopbackView; // forwarded (true) or a proxy's view ignored
    };
    const Case cases[] = {
        {"no headers", "127.0.0.1", false, {}, "127.0.0.1", false, "", true},
        {"nginx on this machine",
         "127.0.0.1",
         false,
         {{"X-Forwarded-For", "203.0.113.9"},
          {"X-Forwarded-Proto", "https"},
          {"X-Forwarded-Host", "shop.example:8443"}},
         "203.0.113.9",
         true,
         "shop.example:8443",
         true},
        {"a chain of trusted proxies",
         "10.0.0.2",
         false,
         {{"x-forwarded-for", "198.51.100.4, 10.0.0.7"}},
         "198.51.100.4",
         false,
         "",
         true},
        {"a visitor's own header is left of the one the proxy appended",
         "127.0.0.1",
         false,
         {{"X-Forwarded-For", "127.0.0.1, 198.51.100.4"}},
         "198.51.100.4",
         false,
         "",
         true},
        {"headers from a peer not trusted",
         "192.0.2.50",
         false,
         {{"X-Forwarded-For", "127.0.0.1"}, {"X-Forwarded-Proto", "https"}},
         "192.0.2.50",
         false,
         "",
         false},
        {"a peer not trusted over TLS keeps its scheme",
         "192.0.2.50",
         true,
         {{"X-Forwarded-Proto", "http"}},
         "192.0.2.50",
         true,
         "",
         false},
        {"the last of a list the nearest proxy reports",
         "127.0.0.1",
         true,
         {{"X-Forwarded-Proto", "https, http"}},
         "127.0.0.1",
         false,
         "",
         true},
        {"Forwarded wins over X-Forwarded-*",
         "127.0.0.1",
         false,
         {{"X-Forwarded-For", "192.0.2.1"},
          {"Forwarded", "for=198.51.100.17;proto=https;host=\"shop.example\", for=10.0.0.3"}},
         "198.51.100.17",
         true,
         "shop.example",
         true},
        {"Forwarded with an IPv6 node and port",
         "127.0.0.1",
         false,
         {{"Forwarded", "for=\"[2001:db8:cafe::17]:4711\""}},
         "2001:db8:cafe::17",
         false,
         "",
         true},
        {"an unknown node ends the chain",
         "127.0.0.1",
         false,
         {{"Forwarded", "for=198.51.100.17, for=unknown"}},
         "127.0.0.1",
         false,
         "",
         false}, // the visitor is unknown: not taken as this machine
    };
    for (const Case &c : cases) {
        ForwardedClient client = ResolveForwardedClient(c.peer, c.tls, c.headers, trusted);
        EXPECT_EQ(client.address, c.address) << c.what;
        EXPECT_EQ(client.secure, c.secure) << c.what;
        EXPECT_EQ(client.host, c.host) << c.what;
        EXPECT_EQ(client.forwarded || !client.proxied, c.loopbackView) << c.what;
    }
}

} // namespace
} // namespace qelhost
