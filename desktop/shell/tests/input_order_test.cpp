// Clicks behind the keys typed before them: which events go to the page at once, which wait,
// and when the waiting ones go.
#include "lib/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ferrolith;

namespace {

// Feeds named events to an InputOrder and records, in order, the names that reached the page.
class Window {
public:
    void key(const std::string& name, unsigned keycode, std::uint32_t time) {
        input(name, {InputKind::KeyPress, keycode, time});
    }
    void key_up(const std::string& name, unsigned keycode, std::uint32_t time) {
        input(name, {InputKind::KeyRelease, keycode, time});
    }
    void press(const std::string& name) { input(name, {InputKind::Press}); }
    void other(const std::string& name) { input(name, {InputKind::Other}); }
    void page_saw_keys(int n) {
        for (int i = 0; i < n; ++i) order.page_saw_key();
        drain();
    }
    void page_answered() {
        order.page_answered();
        drain();
    }
    void give_up() {
        order.give_up();
        drain();
    }

    InputOrder<std::string> order;
    std::vector<std::string> page;

private:
    void input(const std::string& name, const InputEvent& e) {
        if (order.arrive(e, [&] { return name; })) page.push_back(name);
    }
    void drain() {
        while (auto name = order.next()) page.push_back(*name);
    }
};

using Names = std::vector<std::string>;

TEST(InputOrder, APressWithNoKeyOnItsWayGoesAtOnce) {
    Window w;
    w.press("press");
    w.other("release");
    w.key("a", 38, 100);
    w.key_up("a up", 38, 140);
    w.page_saw_keys(2);
    w.press("press 2");
    EXPECT_EQ(w.page, (Names{"press", "release", "a", "a up", "press 2"}));
    EXPECT_FALSE(w.order.waiting());
    EXPECT_FALSE(w.order.take_round_trip());
}

TEST(InputOrder, APressWaitsWithEverythingAfterItUntilThePageHasSeenTheKeysBeforeIt) {
    Window w;
    w.key("a", 38, 100);
    w.key_up("a up", 38, 140);
    w.press("press");
    w.other("motion");
    w.other("release");
    w.key("b", 56, 300);
    EXPECT_EQ(w.page, (Names{"a", "a up"}));
    EXPECT_TRUE(w.order.waiting());
    w.page_saw_keys(1);
    EXPECT_EQ(w.page, (Names{"a", "a up"}));
    w.page_saw_keys(1);
    EXPECT_EQ(w.page, (Names{"a", "a up", "press", "motion", "release", "b"}));
    EXPECT_FALSE(w.order.waiting());
}

TEST(InputOrder, KeysTypedBehindAHeldPressHoldTheNextPressInTurn) {
    Window w;
    w.key("a", 38, 100);
    w.press("press");
    w.key("b", 56, 200);
    w.press("press 2");
    w.other("release 2");
    w.page_saw_keys(1);
    EXPECT_EQ(w.page, (Names{"a", "press", "b"}));
    EXPECT_TRUE(w.order.waiting());
    w.page_saw_keys(1);
    EXPECT_EQ(w.page, (Names{"a", "press", "b", "press 2", "release 2"}));
}

// While a press waits, the caller asks the page for round trips; a key on its way when one
// answer came is seen before the next answer. Each row: what happens after the press is held
// (a = an answer to the round trip asked for, k = a key seen), and whether the press has gone.
TEST(InputOrder, TwoAnswersWithNoKeySeenBetweenThemLetAWaitingPressGo) {
    struct Case {
        const char* events;
        bool gone;
    };
    const Case cases[] = {
        {"a", false},    // the first answer may follow a key seen before the wait began
        {"aa", true},    // nothing was on its way at the first answer: the count was wrong
        {"aka", false},  // a key came between: another may follow
        {"akaa", true},
        {"kaa", true},  // a key seen before the first answer does not make the second wait
        {"kk", true},   // the other keys seen: no answer needed
    };
    for (const Case& c : cases) {
        Window w;
        w.key("a", 38, 100);
        w.key_up("a up", 38, 140);
        w.key("b", 56, 180);
        w.press("press");
        w.page_saw_keys(1);  // "a" was seen before the press came
        for (const char* e = c.events; *e; ++e) {
            if (*e == 'a') {
                ASSERT_TRUE(w.order.take_round_trip()) << c.events;
                EXPECT_FALSE(w.order.take_round_trip()) << "one round trip at a time";
                w.page_answered();
            } else {
                w.page_saw_keys(1);
            }
        }
        EXPECT_EQ(!w.order.waiting(), c.gone) << c.events;
        EXPECT_EQ(w.page.back() == "press", c.gone) << c.events;
    }
}

TEST(InputOrder, AnInputMethodsCopyOfAKeyGoesAheadOfAHeldPressAndCountsOnce) {
    Window w;
    w.key("a", 38, 100);
    w.press("press");
    // The input method swallowed "a" and hands the same event back; the page sees it once.
    w.key("a again", 38, 100);
    // A repeat of the same key has a time of its own: it is new, and waits behind the press.
    w.key("a repeat", 38, 133);
    EXPECT_EQ(w.page, (Names{"a", "a again"}));
    w.page_saw_keys(1);
    EXPECT_EQ(w.page, (Names{"a", "a again", "press", "a repeat"}));
}

TEST(InputOrder, GivingUpLetsHeldEventsGoAndCountsOnlyTheKeysAmongThem) {
    Window w;
    w.key("a", 38, 100);
    w.key("b", 56, 150);
    w.press("press");
    w.key("c", 54, 200);
    w.press("press 2");
    w.give_up();
    // "a" and "b" are forgotten; "c" went to the page after the first press, so the second
    // waits for it.
    EXPECT_EQ(w.page, (Names{"a", "b", "press", "c"}));
    EXPECT_TRUE(w.order.waiting());
    w.page_saw_keys(1);
    EXPECT_EQ(w.page.back(), "press 2");
}

TEST(InputOrder, KeysThePageSawWithoutTheWindowCountingThemNeverHoldAPress) {
    Window w;
    w.page_saw_keys(3);  // keys made up by a program, not the user's
    w.key("a", 38, 100);
    w.page_saw_keys(1);
    w.press("press");
    EXPECT_EQ(w.page, (Names{"a", "press"}));
}

}  // namespace
