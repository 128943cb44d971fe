// The Windows command line of an argument vector: read back by the parser's rules, it gives the
// arguments exactly.
#include <gtest/gtest.h>

#include <random>

#include "platform/command_line.h"

namespace corvel::testing {
namespace {

// The arguments after the program, as CommandLineToArgvW reads them: 2n backslashes before a quote
// are n backslashes and the quote opens or closes; 2n+1 are n and a literal quote; other backslashes
// are literal; inside quotes "" is a literal quote; blanks and tabs outside quotes end an argument.
std::vector<std::string> parse_after_program(const std::string& line) {
    std::size_t i = 0;
    // The program: up to the first blank, quotes only grouping.
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i)
        if (line[i] == '"') quoted = !quoted;
    std::vector<std::string> out;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return out;
        std::string arg;
        quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        out.push_back(arg);
    }
}

TEST(CommandLine, EachArgumentIsQuotedOnlyAsMuchAsItNeeds) {
    struct Case {
        std::string arg, quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(")", R"("\"")"},
        {R"(C:\dir\)", R"(C:\dir\)"},            // no blank: the backslash stays as it is
        {R"(C:\my dir\)", R"("C:\my dir\\")"},   // before the closing quote it is doubled
        {R"(a\\b)", R"(a\\b)"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(\\server\share)", R"(\\server\share)"},
        {"&echo>y|z%PATH%^", "&echo>y|z%PATH%^"},  // no shell reads it: nothing to escape
    };
    for (const Case& c : cases) EXPECT_EQ(platform::quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, TheProgramComesFirstQuotedWhenItHoldsABlank) {
    EXPECT_EQ(platform::command_line({R"(C:\Program Files\NVDA\nvda.exe)", "-r"}),
              R"("C:\Program Files\NVDA\nvda.exe" -r)");
    EXPECT_EQ(platform::command_line({R"(C:\Games\orrin.exe)"}), R"(C:\Games\orrin.exe)");
}

TEST(CommandLine, AnyArgumentsReadBackExactly) {
    // Every mix of the characters the rules treat specially, at random, and the hard cases by hand.
    std::vector<std::vector<std::string>> vectors = {
        {"", "", ""}, {"\\", "\\\\", "\"\\"}, {"a b\\", "\\\"", "\" \""}, {"\\\\\"", "x\\\\ y"}};
    std::mt19937 rng(87);
    const std::string alphabet = "ab \t\\\"";
    for (int n = 0; n < 2000; ++n) {
        std::vector<std::string> args(1 + rng() % 4);
        for (auto& a : args)
            for (std::size_t k = rng() % 7; k > 0; --k) a += alphabet[rng() % alphabet.size()];
        vectors.push_back(args);
    }
    for (const auto& args : vectors) {
        std::vector<std::string> argv{R"(C:\Program Files\tool.exe)"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string line = platform::command_line(argv);
        EXPECT_EQ(parse_after_program(line), args) << line;
    }
}

}  // namespace
}  // namespace corvel::testing
