// The account session file as other programs read it, and the file upload's body.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../config/temp_dir.h"
#include "../platform/fake_platform.h"
#include "cloud/account.h"
#include "cloud/upload.h"

namespace corvel::cloud {
namespace {

using corvel::testing::TempDir;

unsigned session_file_mode(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(CloudSessionFile, IsOneJsonLineAsPythonWritesIt) {
    TempDir dir;
    const auto path = dir / "session.json";
    // U+00E9, U+4E2D (BMP) and U+1F600 (a surrogate pair), a quote, a control character and DEL.
    const ojson data{{"session", "s-1"}, {"email", "ren\u00e9@example.org"}, {"label", "\u4e2d \U0001F600 \"x\"\t\x7f"}};
    detail::write_session_file(path, data);
    EXPECT_EQ(TempDir::read(path),
              "{\"session\": \"s-1\", \"email\": \"ren\\u00e9@example.org\", "
              "\"label\": \"\\u4e2d \\ud83d\\ude00 \\\"x\\\"\\t\\u007f\"}");
    EXPECT_EQ(detail::read_session_file(path), data) << "it reads back as written";
}

TEST(CloudSessionFile, IsNarrowedToItsOwnerThroughThePlatform) {
    // On Windows the mode bits mean nothing: the platform layer sets the file's access list.
    TempDir dir;
    corvel::testing::FakePlatformScope os;
    const auto path = dir / "session.json";
    detail::write_session_file(path, ojson{{"session", "s-2"}});
    ASSERT_EQ(os->restricted.size(), 1u);
    EXPECT_EQ(os->restricted[0], path);
    EXPECT_EQ(session_file_mode(path), 0600u);
    EXPECT_EQ(detail::read_session_file(path)["session"], "s-2");
}

TEST(CloudSessionFile, IsOwnerOnlyWhetherNewOrReplacingAWiderFile) {
    TempDir dir;
    const auto fresh = dir / "new.json";
    detail::write_session_file(fresh, ojson{{"session", "a"}});
    EXPECT_EQ(session_file_mode(fresh), 0600u);

    const auto wide = dir.write("old.json", "{\"session\": \"old\"}");
    ASSERT_EQ(::chmod(wide.c_str(), 0644), 0);
    detail::write_session_file(wide, ojson{{"session", "b"}});
    EXPECT_EQ(session_file_mode(wide), 0600u) << "a replaced file does not hand its mode on";
    EXPECT_EQ(detail::read_session_file(wide)["session"], "b");
}

TEST(CloudSessionFile, AMissingOrDamagedFileReadsAsSignedOut) {
    TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"garbage.json", "{\"session\": "},
        {"array.json", "[\"s\"]"},
        {"text.json", "\"s\""},
        {"empty.json", ""},
        // Nesting that once overflowed the stack: refused before anything is built.
        {"deep.json", "{\"session\": \"s\", \"x\": " + std::string(20000, '[') + std::string(20000, ']') + "}"}};
    for (const auto& [name, content] : cases)
        EXPECT_EQ(detail::read_session_file(dir.write(name, content)), ojson::object()) << name;
    EXPECT_EQ(detail::read_session_file(dir / "missing.json"), ojson::object());
}

TEST(CloudSessionFile, ANumberNoDoubleHoldsLosesOnlyItsOwnValue) {
    TempDir dir;
    const ojson got = detail::read_session_file(dir.write("big.json", R"({"session": "s-3", "expires": 1e400})"));
    EXPECT_EQ(got.value("session", ""), "s-3") << "the session outlives a damaged number beside it";
    EXPECT_TRUE(got.at("expires").is_null()) << "the damaged number is kept as no value";
}

TEST(CloudJsonLine, NestsWithTheSameSeparators) {
    const ojson value = ojson::parse(R"({"a": [1, 2.5, {"b": null}], "c": {}, "d": [], "e": true})");
    EXPECT_EQ(json_line(value), R"({"a": [1, 2.5, {"b": null}], "c": {}, "d": [], "e": true})");
    EXPECT_EQ(json_line(ojson::object()), "{}");
}

TEST(CloudUploadBody, MatchesTheLayoutByteForByte) {
    const std::string bytes("\x00\r\n--x\xff", 7);
    const std::string body = upload_body("----corvel00112233aabbccdd", "sess-9", "notes.txt", bytes);
    const std::string golden =
        "------corvel00112233aabbccdd\r\n"
        "Content-Disposition: form-data; name=\"session\"\r\n"
        "\r\n"
        "sess-9\r\n"
        "------corvel00112233aabbccdd\r\n"
        "Content-Disposition: form-data; name=\"upload\"; filename=\"notes.txt\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n" +
        bytes +
        "\r\n"
        "------corvel00112233aabbccdd--\r\n";
    EXPECT_EQ(body, golden);
}

TEST(CloudUploadBody, AFileNameCannotEndItsQuoteOrItsHeaderLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9 100%.png", "caf\xc3\xa9 100%.png"},  // ordinary names stay as they are
        {"a\"b.txt", "a%22b.txt"},
        {"x\r\nContent-Type: text/html\r\n.txt", "x%0D%0AContent-Type: text/html%0D%0A.txt"},
        {"lf\n", "lf%0A"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(form_file_name(name), expected) << name;
        const std::string body = upload_body("B", "s", name, "");
        EXPECT_NE(body.find(std::string("filename=\"") + expected + "\"\r\nContent-Type:"), std::string::npos) << body;
    }
}

TEST(CloudFailureText, NamesTheKindOnly) {
    EXPECT_EQ(offline_text("timeout"),
              "could not reach the server (timeout). Your bot still works \u2014 this only affects your account page.");
    const std::pair<std::string, std::string> details[] = {
        {R"({"detail": "wrong email or password"})", "wrong email or password"},
        {R"({"error": "x"})", "the server said 401"},
        {"<html>401</html>", "the server said 401"},
        {"[\"detail\"]", "the server said 401"},
        {"", "the server said 401"},
    };
    for (const auto& [body, expected] : details)
        EXPECT_EQ(http_detail(Failure(FailureKind::http_status, {}, 401, body)), expected) << body;
}

}  // namespace
}  // namespace corvel::cloud
