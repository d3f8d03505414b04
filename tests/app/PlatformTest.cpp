// The computer's address shown to staff, over hand-made interface lists.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <deque>
#include <vector>

#include "Platform.h"

namespace {

// One row of a hand-made interface list; the address text is parsed with inet_pton only when
// family is AF_INET or AF_INET6, and is ignored otherwise.
struct Interface {
    int family;  // AF_INET, AF_INET6 or 0 for no address
    const char* address;
    bool loopback;
};

// A getifaddrs-like list of the interfaces, valid while the builder lives.
class InterfaceList {
public:
    // Entries and addresses are kept in deques because emplace_back on a deque leaves the earlier
    // elements where they are, so the ifa_addr and ifa_next pointers taken into them stay valid as
    // more rows are added.
    explicit InterfaceList(const std::vector<Interface>& interfaces)
    {
        for (const Interface& i : interfaces) {
            ifaddrs& entry = entries_.emplace_back();
            // Zeroing first leaves every unused field null, so a row with family 0 has no ifa_addr
            // and the last row ends the chain with a null ifa_next.
            entry = {};
            entry.ifa_flags = i.loopback ? IFF_LOOPBACK : 0;
            if (i.family == AF_INET) {
                sockaddr_in& in = v4_.emplace_back();
                in = {};
                in.sin_family = AF_INET;
                ::inet_pton(AF_INET, i.address, &in.sin_addr);
                entry.ifa_addr = reinterpret_cast<sockaddr*>(&in);
            } else if (i.family == AF_INET6) {
                sockaddr_in6& in6 = v6_.emplace_back();
                in6 = {};
                in6.sin6_family = AF_INET6;
                ::inet_pton(AF_INET6, i.address, &in6.sin6_addr);
                entry.ifa_addr = reinterpret_cast<sockaddr*>(&in6);
            }
        }
        // Linking waits until all entries exist; with one or zero entries the loop does not run.
        for (std::size_t k = 0; k + 1 < entries_.size(); ++k)
            entries_[k].ifa_next = &entries_[k + 1];
    }
    // An empty list gives nullptr, which the last case passes straight to FirstIPv4.
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
};

TEST(LocalIPv4, FirstAddressThatIsNotLoopback)
{
    struct Case {
        std::vector<Interface> interfaces;
        QString shown;
    };
    // Loopback IPv4 and any IPv6 are passed over; a row with no address is skipped; the first
    // usable IPv4 wins over later ones; only loopbacks, or no rows at all, show an empty text.
    const Case cases[] = {
        {{{AF_INET, "127.0.0.1", true}, {AF_INET6, "fe80::1", false}, {AF_INET, "192.168.0.10", false}}, "192.168.0.10"},
        {{{0, "", false}, {AF_INET, "10.1.2.3", false}, {AF_INET, "192.168.0.10", false}}, "10.1.2.3"},
        {{{AF_INET, "127.0.0.1", true}, {AF_INET6, "::1", true}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const InterfaceList list(c.interfaces);
        EXPECT_EQ(platform::FirstIPv4(list.head()), c.shown);
    }
}

}  // namespace
