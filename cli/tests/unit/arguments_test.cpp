// The command line as typed: what is accepted, and every misuse refused with a message.
#include "lib/arguments.h"

#include "app/command_table.h"
#include "lib/closest.h"
#include "lib/errors.h"
#include "lib/help.h"
#include "lib/item_types.h"

#include <gtest/gtest.h>

using namespace ferrolith::cli;

namespace {

// Passes argument lists, without a program name, to parse_arguments together with the shared
// command table, then compares the fields of the resulting Arguments or expects a UserError. The
// same table also drives the help and shell-completion checks, so a command entry that disagrees
// with its options or help shows up here. The last two tests leave the parser and check the name
// lookups: closest_names for suggestions and type_by_name_or_label for item types. The tests keep
// no state between them.
Arguments parse(const std::vector<std::string>& argv) {
    return parse_arguments(argv, command_table());
}

}  // namespace

TEST(Arguments, ReadsOptionsAnywhereBeforeTheChildCommand) {
    Arguments a = parse(
        {"get", "--server=https://s.example", "My Item", "--account", "me", "password", "-n"});
    // Options are lifted out wherever they stand, so the operands close up to "My Item" and
    // "password" in their typed order. A value may follow "=" or come as the next argument.
    EXPECT_EQ(a.command, "get");
    EXPECT_EQ(a.operands, (std::vector<std::string>{"My Item", "password"}));
    EXPECT_EQ(a.server, "https://s.example");
    EXPECT_EQ(a.account, "me");
    EXPECT_FALSE(a.newline);

    Arguments r =
        parse({"--password-fd", "3", "run", "--no-mask", "--", "env", "--json", "--", "x"});
    EXPECT_EQ(r.password_fd, 3);
    EXPECT_FALSE(r.mask);
    // Only the first "--" is consumed as the separator. From there on nothing is read as an option
    // of this program, so "--json" and the second "--" reach the child unchanged.
    EXPECT_EQ(r.child_command, (std::vector<std::string>{"env", "--json", "--", "x"}));
}

TEST(Arguments, TakesItemIdsThatBeginWithADashAsOperands) {
    EXPECT_EQ(parse({"get", "-LNJFwWjEWvDebA3pW_XBQ", "key"}).operands,
              (std::vector<std::string>{"-LNJFwWjEWvDebA3pW_XBQ", "key"}));
    // A value that starts with two dashes, or one that equals a real option such as -n, needs "--"
    // before it to count as an operand. The single-dash id above matches no option and passes
    // without it.
    EXPECT_EQ(parse({"get", "--", "--NJFwWjEWvDebA3pW_XBQ", "password"}).operands,
              (std::vector<std::string>{"--NJFwWjEWvDebA3pW_XBQ", "password"}));
    EXPECT_EQ(parse({"totp", "--", "-n"}).operands, (std::vector<std::string>{"-n"}));
    // Without "--" the same id is read as an unknown option and refused.
    EXPECT_THROW(parse({"get", "--NJFwWjEWvDebA3pW_XBQ"}), UserError);
}

TEST(Arguments, RefusesMisuse) {
    // The rows cover a missing or unknown command, too few or too many operands, options the
    // command does not take, and option values that are absent, not a number or negative. "run"
    // needs a child command after "--", and "list" may not have one.
    const std::vector<std::vector<std::string>> misuse = {
        {},
        {"frobnicate"},
        {"list", "--colour"},
        {"list", "extra"},
        {"get"},
        {"get", "a", "b", "c"},
        {"totp"},
        {"run"},
        {"run", "--"},
        {"list", "--", "ls"},
        {"get", "x", "--type", "login"},
        {"totp", "x", "--json"},
        {"list", "--env-file", "f"},
        {"list", "--password-fd", "three"},
        {"list", "--password-fd", "-1"},
        {"list", "--password", "hunter2"},
        {"list", "--server"},
    };
    for (const auto& argv : misuse) {
        std::string joined;
        // Joins the arguments so that a failure shows the command line that was wrongly accepted.
        for (const auto& a : argv) joined += a + " ";
        EXPECT_THROW(parse(argv), UserError) << joined;
    }
}

TEST(Arguments, GivesEachCommandItsOwnHelpFromTheTable) {
    EXPECT_TRUE(parse({"list", "--help"}).help);
    EXPECT_TRUE(parse({"get", "--help"}).help);  // no ITEM needed to ask for help
    EXPECT_EQ(parse({"help", "run"}).operands, (std::vector<std::string>{"run"}));
    const CommandTable& table = command_table();
    for (const CommandEntry& c : table.commands) {
        std::string help = command_help(table, c);
        EXPECT_NE(help.find(std::string("ferrolith-cli ") + c.name), std::string::npos) << c.name;
        EXPECT_NE(help.find("Example:"), std::string::npos) << c.name;
        for (const std::string& option : c.options) {
            // An option is named in the command's entry but defined in the table, so a misspelt
            // name would give a null pointer here.
            EXPECT_NE(table.option(option), nullptr) << c.name << " names " << option;
            EXPECT_NE(help.find(option), std::string::npos) << c.name;
        }
    }
    EXPECT_NE(command_help(table, *table.find("get")).find("privateKey"), std::string::npos);
    std::string completion = bash_completion(table);
    // The leading space inside opts belongs to the expected text: the match is exact, so a change
    // in how the script joins options fails here.
    EXPECT_NE(completion.find("unlock) opts=\" --idle-timeout\""), std::string::npos);
}

TEST(Arguments, SuggestsTheClosestNames) {
    EXPECT_EQ(closest_names("lst", {"list", "get", "lock"}).front(), "list");
    EXPECT_EQ(closest_names("github", {"GitHub", "GitLab", "Mail"}).front(), "GitHub");
    // The whole result is compared: a query may match one word of a longer name, and "mail" must
    // not come along as a weak guess.
    EXPECT_EQ(closest_names("db", {"orders db", "mail"}), (std::vector<std::string>{"orders db"}));
    EXPECT_TRUE(closest_names("zzzzzz", {"GitHub", "Mail"}).empty());
}

TEST(Arguments, TakesTheWindowsTypeNamesAndLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"server", "server"}, {"ssh", "server"},        {"Server / SSH", "server"},
        {"wifi", "wifi"},     {"Wi-Fi", "wifi"},        {"api key", "apiKey"},
        {"APIKEY", "apiKey"}, {"autofill", "identity"}, {"secure note", "secureNote"},
    };
    for (const auto& [typed, type] : cases) {
        const TypeInfo* info = type_by_name_or_label(typed);
        ASSERT_NE(info, nullptr) << typed;
        EXPECT_EQ(info->type, type) << typed;
    }
    // A part of a label is not enough: "secure note" is known, "note" is not.
    EXPECT_EQ(type_by_name_or_label("note"), nullptr);
    EXPECT_EQ(type_by_name_or_label(""), nullptr);
}
