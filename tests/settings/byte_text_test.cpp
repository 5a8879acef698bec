// Names as bytes: kept whole in JSON, shown safely on a terminal.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "settings/byte_text.h"
#include "settings/json_text.h"

namespace tovra {
namespace {

struct EscapeCase {
    std::string name;
    std::string bytes;
    std::string escaped;
    std::string printable;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class Names : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Names, EscapeReversiblyAndPrintSafely) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(EscapeBytes(c.bytes), c.escaped);
    EXPECT_EQ(UnescapeBytes(c.escaped), c.bytes);
    EXPECT_EQ(Printable(c.bytes), c.printable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    ::testing::Values(EscapeCase{"plain", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      EscapeCase{"utf8_kept", "/tmp/modul\xc3\xa9", "/tmp/modul\xc3\xa9",
                                 "/tmp/modul\xc3\xa9"},
                      EscapeCase{"invalid_byte", "unit\xff", "unit\\xff", "unit\\xff"},
                      EscapeCase{"backslash_doubled", "a\\xff", "a\\\\xff", "a\\xff"},
                      EscapeCase{"line_end", "two\nlines", "two\nlines", "two\\x0alines"},
                      EscapeCase{"escape_sequence", "\x1b[2J", "\x1b[2J", "\\x1b[2J"},
                      EscapeCase{"c1_control",
                                 "a\xc2\x9b"
                                 "b",
                                 "a\xc2\x9b"
                                 "b",
                                 "a\\xc2\\x9bb"},
                      EscapeCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
                      EscapeCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"cut_sequence", "ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82"}),
    [](const auto& info) { return info.param.name; });

TEST(Names, DifferentBytesNeverShareATextAndJsonStaysUtf8) {
    const std::vector<std::string> names{"u\xff", "u\xfe", "u\\xff", "u\\\\xff", "u\xef\xbf\xbd"};
    std::set<std::string> texts;
    for (const std::string& n : names) {
        const std::string json = LedgerJsonText(nlohmann::json{{"port", n}});
        texts.insert(json);
        const auto back = nlohmann::json::parse(json);  // throws on invalid UTF-8
        EXPECT_EQ(UnescapeBytes(back["port"].get<std::string>()), n);
    }
    EXPECT_EQ(texts.size(), names.size());
}

// Strings and keys at every depth of a record, in their order: values inside arrays and
// nested objects, and a key that itself needs escaping among keys that do not.
TEST(Names, LedgerTextEscapesStringsAndKeysAtEveryDepthKeepingTheOrder) {
    const std::string odd = "u\\\xff";
    nlohmann::ordered_json record;
    record["z"] = odd;
    record["list"] = {odd, 3, "plain"};
    record[odd] = {{"b", odd}, {"a", nlohmann::ordered_json::array({odd})}};
    record["a"] = true;
    const auto back = nlohmann::ordered_json::parse(LedgerJsonText(record));
    std::vector<std::string> keys;
    for (auto it = back.begin(); it != back.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::string escaped = EscapeBytes(odd);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "list", escaped, "a"}));
    EXPECT_EQ(UnescapeBytes(back["z"].get<std::string>()), odd);
    EXPECT_EQ(UnescapeBytes(back["list"][0].get<std::string>()), odd);
    EXPECT_EQ(back["list"][2], "plain");
    EXPECT_EQ(UnescapeBytes(back[escaped]["b"].get<std::string>()), odd);
    EXPECT_EQ(UnescapeBytes(back[escaped]["a"][0].get<std::string>()), odd);
    EXPECT_EQ(back[escaped].begin().key(), "b");
    EXPECT_EQ(record["z"], odd);  // the caller's document is left as it was
}

// Output JSON gives a name that is UTF-8 as it is (a Windows port keeps its backslashes);
// only a name that is not gets the escapes.
TEST(Names, OutputJsonEscapesOnlyNamesThatAreNotUtf8) {
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"\\\\.\\COM10", "\\\\.\\COM10"}, {"u\xff", "u\\xff"}, {"a\\b\xff", "a\\\\b\\xff"}}) {
        EXPECT_EQ(nlohmann::json::parse(JsonText(nlohmann::json{{"port", name}}))["port"], shown);
    }
}

TEST(Names, TextNoEscapeWroteIsNotUnescaped) {
    for (const char* text : {"a\\", "a\\x4", "a\\xg0", "C:\\ports"}) {
        EXPECT_FALSE(UnescapeBytes(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace tovra
