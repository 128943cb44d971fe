// Which service-given names may reach the disk, and how a name travels in a query.
#include <gtest/gtest.h>

#include <string>

#include "cloud/client.h"
#include "cloud/paths.h"
#include "config/config.h"
#include "cloud/transport.h"

namespace corvel::cloud {
namespace {

struct NameCase {
    std::string name;
    bool safe;      // may be joined to the destination folder at all
    bool map_data;  // may be written by the sync
};

TEST(CloudPaths, ManifestNamesTable) {
    const NameCase cases[] = {
        {"wall/map12.wall", true, true},
        {"wall/map12.collmap", true, true},
        {"wall/index.json", true, true},
        {"wall/sub/map3.npcs.json", true, true},
        {"wall/a.WALL", true, false},        // types are matched exactly
        {"wall/.json", true, false},         // a type with no name
        {"wall/map.wall.py", true, false},
        {"mortal.py", true, false},          // a farm script beside the map data
        {"wall/../mortal.py", false, false},
        {"wallx/map.wall", true, false},
        {"wall", true, false},
        {"wall/", true, false},
        {"wall//map.wall", true, false},
        {"wall/./map.wall", true, false},
        {"./wall/map.wall", true, false},
        {"", false, false},
        {"/etc/passwd", false, false},
        {"/wall/map.wall", false, false},
        {"..", false, false},
        {"wall/..", false, false},
        {"wall/x/../../y.json", false, false},
        {"wall/..x.json", true, true},       // ".." only as a whole part
        {"C:/wall/map.wall", false, false},  // a drive
        {"C:wall/map.wall", false, false},
        {"wall/map.wall:stream", false, false},
        {"\\wall\\map.wall", false, false},
        {"wall\\..\\mortal.py", false, false},
        {"wall\\map.wall", false, false},
        {std::string("wall/map.wall\0.py", 17), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_relative(c.name), c.safe) << "'" << c.name << "'";
        EXPECT_EQ(is_map_data(c.name), c.map_data) << "'" << c.name << "'";
    }
}

TEST(CloudPaths, PercentEncodingKeepsOnlyTheUnreservedAndTheSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"wall/map12.wall", "wall/map12.wall"},
        {"Az09_.-~/", "Az09_.-~/"},
        {"a b", "a%20b"},
        {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
        {"wall/caf\xC3\xA9.json", "wall/caf%C3%A9.json"},
        {"\\:", "%5C%3A"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

TEST(CloudPaths, LinksThatLeaveTheFolder) {
    struct LinkCase {
        const char* member;
        const char* target;
        bool out;
    };
    const LinkCase cases[] = {
        {"wall/l", "map.wall", false},       {"wall/l", "../x", false},
        {"wall/l", "../../x", true},         {"l", "../x", true},
        {"wall/a/l", "../../x", false},      {"wall/a/l", "../../../x", true},
        {"wall/l", "/etc/passwd", true},     {"wall/l", "C:/x", true},
        {"wall/l", "a/../../..", true},      {"wall/l", "\\x", true},
        {"wall/l", "..\\..\\x", true},       {"wall/l", "", true},
        {"wall/l", "./a/./b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(link_leads_out(c.member, c.target), c.out) << c.member << " -> " << c.target;
}

TEST(CloudPaths, OnlyHttpsAddressesAreAsked) {
    const std::pair<const char*, bool> cases[] = {
        {"https://svc.example", true}, {"HTTPS://svc.example/v1", true}, {"http://svc.example", false},
        {"https://", false},           {"ftp://svc.example", false},     {"svc.example", false},
        {"", false},                   {" https://svc.example", false},
    };
    for (const auto& [url, ok] : cases) {
        if (ok) {
            EXPECT_NO_THROW(require_https(url)) << url;
            continue;
        }
        try {
            require_https(url);
            ADD_FAILURE() << url << " was let through";
        } catch (const Failure& f) {
            EXPECT_EQ(f.failure_kind(), FailureKind::not_https) << url;
            EXPECT_EQ(f.kind_name(), "not https");
        }
    }
}

struct RouteCase {
    std::string route;
    bool allowed;
};

TEST(CloudRoutes, ARouteNeverLeavesTheServicesHost) {
    config::set("cloud_url", std::string("https://svc.example:8443"));
    const RouteCase cases[] = {
        {"/v1/admin/stats", true},
        {"/v1/admin/chat?room=1", true},
        {"//other.example/v1/x", true},           // a path that begins with two slashes: still this host
        {"/@other.example/v1/x", true},
        {"@127.0.0.1:9/v1/admin/stats", false},   // would make the base's host a user name
        {"v1/admin/stats", false},
        {".other.example/v1", false},              // would lengthen the host name
        {":9/v1", false},                          // would change the port
        {"", false},
    };
    for (const auto& c : cases) {
        if (c.allowed) {
            EXPECT_EQ(service_url(c.route), "https://svc.example:8443" + c.route) << c.route;
        } else {
            EXPECT_THROW(service_url(c.route), Failure) << c.route;
        }
    }
    config::set("cloud_url", std::string(""));
}

TEST(CloudRoutes, CredentialsInAnAddressAreMasked) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://u:p@host.example/x", "https://***@host.example/x"},
        {"https://user@host.example", "https://***@host.example"},
        {"https://host.example/a@b", "https://host.example/a@b"},  // an "@" in the path is no user part
        {"cloud_url = https://ann:s3cret@svc:443\nother = 1\n", "cloud_url = https://***@svc:443\nother = 1\n"},
        {"no address here", "no address here"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_credentials(in), out) << in;
}

}  // namespace


}  // namespace corvel::cloud
