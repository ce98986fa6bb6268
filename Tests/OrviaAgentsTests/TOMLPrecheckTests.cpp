#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrviaAgents/TOMLPrecheck.hpp"

namespace orvia {
namespace {

TEST(TOMLPrecheck, RefusesWhatTheGrammarForbidsAndAdmitsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        bool admitted;
    };
    const std::vector<Case> cases{
        // Control characters other than tab, line feed and carriage return, wherever they stand.
        {"tab, CR LF and LF", "a\t= 1\r\nb = 2\n", true},
        {"NUL in a comment", std::string("a = 1 # x\0y\n", 12), false},
        {"escape in a string", "a = \"\x1b[2J\"\n", false},
        {"DEL after a value", "a = 1\x7f\n", false},

        // Outside ASCII only inside strings and comments.
        {"byte-order mark", "\xEF\xBB\xBF" "a = 1\n", true},
        {"in every kind of string and a comment",
         "a = \"\u00e9\"\nb = '\u00e9'\nc = \"\"\"\n\u00e9\n\"\"\"\nd = '''\u00e9'''\n# \u00e9\n[\"\u00e9\".'\u00e9']\n", true},
        {"combining mark after a value", "a=1\u0301", false},
        {"letter in a bare key", "caf\u00e9 = 1\n", false},
        {"letter in a header's bare key", "[caf\u00e9]\n", false},
        {"no-break space before a comment", "a = 1\u00a0# x\n", false},
        {"after a string closes", "a = \"x\"\u00e9\n", false},
        {"after an escaped quote, still inside", "a = \"x\\\"\u00e9\"\n", true},
        {"after an escaped backslash, outside", "a = \"x\\\\\"\u00e9\n", false},
        {"after a multi-line string that ends in quotes", "a = \"\"\"x\"\"\"\"\"\u00e9\n", false},

        // A header's key starts with a bare-key character or a quote.
        {"control character", "[\x01]", false},
        {"colon", "[:]", false},
        {"equals sign", "[=]", false},
        {"hash", "[#]", false},
        {"dot", "[.]", false},
        {"equals sign in an array of tables", "[[=]]", false},
        {"blank, then an equals sign", "[ \t=]", false},
        {"backslash", "[\\x]", false},
        {"indented, after CR LF", "a = 1\r\n  [=]\r\n", false},
        {"after a comment line", "# [a]\n[=]\n", false},
        {"bare, quoted and blank-led keys", "[a]\n[ \"b\" ]\n[[ 'c'.d ]]\n[-_9]\n", true},
        {"empty header", "[]\n", false},
        {"nested arrays at the start of a line", "a = [\n  [=],\n]\n", true},
        {"inside a multi-line string", "a = '''\n[=]\n'''\n", true},
        {"after a multi-line array closes", "a = [\n 1,\n]\n[=]\n", false},
        {"after an unterminated string's line", "a = \"x\n[=]\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TOMLPrecheck::admits(c.text), c.admitted) << c.name;
}

// A text being typed, or cut short by a full disk, ends anywhere: the check
// answers at once whatever the last character.
TEST(TOMLPrecheck, ATextCutShortAnywhereIsAnsweredAtOnce) {
    const std::vector<std::string> endings{
        "[", "[[", "[ ", "[[ \t", "a = 1\n[", "a = 1\r\n[[ ", "[a]\n[", "[\"", "['", "[\"a\\",
        "a = \"", "a = \"x\\", "a = '", "a = \"\"\"", "a = \"\"\"x\\", "a = '''x''", "a = [", "a = {", "# [",
        "a = \"\\u00",
    };
    for (const auto& text : endings) {
        // On a thread of its own, so a scan that never ends fails the case
        // instead of holding up the suite.
        auto answer = std::make_shared<std::promise<bool>>();
        auto admitted = answer->get_future();
        std::thread([answer, text] { answer->set_value(TOMLPrecheck::admits(text)); }).detach();
        EXPECT_EQ(admitted.wait_for(std::chrono::seconds(10)), std::future_status::ready) << text;
    }
}

} // namespace
} // namespace orvia
