// The command line as typed: what is accepted, and every misuse refused with a message.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "lib/arguments.h"
#include "lib/errors.h"

using namespace ferrolith::cli;

namespace {

Arguments parse(const std::vector<std::string>& argv) {
    return parse_arguments(argv, command_table());
}

}  // namespace

TEST(Arguments, ReadsOptionsAnywhereBeforeTheChildCommand) {
    Arguments a = parse(
        {"get", "--server=https://s.example", "My Item", "--account", "me", "password", "-n"});
    EXPECT_EQ(a.command, "get");
    EXPECT_EQ(a.operands, (std::vector<std::string>{"My Item", "password"}));
    EXPECT_EQ(a.server, "https://s.example");
    EXPECT_EQ(a.account, "me");
    EXPECT_FALSE(a.newline);

    Arguments r =
        parse({"--password-fd", "3", "run", "--no-mask", "--", "env", "--json", "--", "x"});
    EXPECT_EQ(r.password_fd, 3);
    EXPECT_FALSE(r.mask);
    EXPECT_EQ(r.child_command, (std::vector<std::string>{"env", "--json", "--", "x"}));
}

TEST(Arguments, TakesItemIdsThatBeginWithADashAsOperands) {
    EXPECT_EQ(parse({"get", "-LNJFwWjEWvDebA3pW_XBQ", "key"}).operands,
              (std::vector<std::string>{"-LNJFwWjEWvDebA3pW_XBQ", "key"}));
    EXPECT_EQ(parse({"get", "--", "--NJFwWjEWvDebA3pW_XBQ", "password"}).operands,
              (std::vector<std::string>{"--NJFwWjEWvDebA3pW_XBQ", "password"}));
    EXPECT_EQ(parse({"totp", "--", "-n"}).operands, (std::vector<std::string>{"-n"}));
    EXPECT_THROW(parse({"get", "--NJFwWjEWvDebA3pW_XBQ"}), UserError);
}

TEST(Arguments, RefusesMisuse) {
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
        for (const auto& a : argv) joined += a + " ";
        EXPECT_THROW(parse(argv), UserError) << joined;
    }
}
