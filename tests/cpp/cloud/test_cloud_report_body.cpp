// The problem report's multipart body, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cloud/digest.h"
#include "cloud/upload.h"

namespace corvel::cloud {
namespace {

TEST(CloudReportBody, MatchesTheLayoutByteForByte) {
    const std::string archive("PK\x03\x04\r\n\0zip", 10);
    const std::string body = report_body("----corvel0123456789abcdef",
                                         {"1234", "stuck at the gate", "2026.09.01.4", "report.zip", archive});
    const std::string golden =
        "------corvel0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"char_id\"\r\n"
        "\r\n"
        "1234\r\n"
        "------corvel0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"description\"\r\n"
        "\r\n"
        "stuck at the gate\r\n"
        "------corvel0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"version\"\r\n"
        "\r\n"
        "2026.09.01.4\r\n"
        "------corvel0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"bundle\"; filename=\"report.zip\"\r\n"
        "Content-Type: application/zip\r\n"
        "\r\n" +
        archive +
        "\r\n"
        "------corvel0123456789abcdef--\r\n";
    EXPECT_EQ(body, golden);
}

TEST(CloudReportBody, AnEmptyDescriptionIsAPartWithAnEmptyValue) {
    const std::string body = report_body("B", {"0", "", "v", "r.zip", ""});
    EXPECT_NE(body.find("--B\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n\r\n--B\r\n"),
              std::string::npos)
        << body;
}

TEST(CloudReportBody, AFileNameCannotBreakThePartHeader) {
    const std::string body = report_body("B", {"0", "", "v", "a\"b\r\nX-Evil: 1.zip", ""});
    EXPECT_NE(body.find("filename=\"a_b__X-Evil: 1.zip\"\r\n"), std::string::npos) << body;
}

TEST(CloudReportBody, EveryBoundaryIsNewAndSixteenLowerHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string b = new_boundary();
        ASSERT_EQ(b.size(), 26u) << b;
        EXPECT_EQ(b.substr(0, 10), "----corvel");
        EXPECT_EQ(b.find_first_not_of("0123456789abcdef", 10), std::string::npos) << b;
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(CloudDigest, Sha256IsLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

}  // namespace
}  // namespace corvel::cloud
