#include "common/address_key.h"
#include "common/codec.h"
#include "common/crypto.h"
#include "service/login_throttle.h"
#include "service/registration_gate.h"
#include "service/tokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ferrolith {
namespace {

struct FakeClock {
    int64_t now = 1'800'000'000'000;
    Clock fn() {
        return [this] { return now; };
    }
};

TEST(Tokens, CarryTheirClaimsUntilTheyExpire) {
    FakeClock clock;
    TokenSigner signer(std::string(32, 'k'), 900, clock.fn());
    std::string token = signer.issue(42, 3);
    auto claims = signer.verify(token);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->account_id, 42);
    EXPECT_EQ(claims->proof_generation, 3);
    clock.now += 899'000;
    EXPECT_TRUE(signer.verify(token));
    clock.now += 1'000;
    EXPECT_FALSE(signer.verify(token));
}

TEST(Tokens, RefuseForgeriesAndOtherKeys) {
    FakeClock clock;
    TokenSigner signer(std::string(32, 'k'), 900, clock.fn());
    TokenSigner other(std::string(32, 'j'), 900, clock.fn());
    std::string token = signer.issue(1, 0);
    EXPECT_FALSE(other.verify(token));
    // Change the account id inside the payload: the signature no longer matches.
    auto raw = *codec::base64url_decode(token);
    raw[8] ^= 1;
    EXPECT_FALSE(signer.verify(codec::base64url_encode(raw)));
    for (const char* bad : {"", "x", "Bearer", "AAAA", "!!!!"})
        EXPECT_FALSE(signer.verify(bad)) << bad;
    EXPECT_FALSE(signer.verify(token + "A"));
    EXPECT_THROW(TokenSigner(std::string(31, 'k'), 900, clock.fn()), std::invalid_argument);
}

TEST(LoginThrottle, LocksAnAddressThatKeepsFailingOnOneAccount) {
    FakeClock clock;
    LoginThrottle t(clock.fn());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t.wait_ms("a", "1.1.1.1"), 0) << i;
        t.record_failure("a", "1.1.1.1");
    }
    EXPECT_EQ(t.wait_ms("a", "1.1.1.1"), 1000);  // sixth attempt waits 1 s
    clock.now += 1000;
    t.record_failure("a", "1.1.1.1");
    EXPECT_EQ(t.wait_ms("a", "1.1.1.1"), 2000);  // then 2 s, 4 s, ...
    for (int i = 0; i < 30; ++i) {
        clock.now += 60'000;
        t.record_failure("a", "1.1.1.1");
    }
    EXPECT_EQ(t.wait_ms("a", "1.1.1.1"), 60'000);  // capped
    // A clean address logs into the same account at once.
    EXPECT_EQ(t.wait_ms("a", "2.2.2.2"), 0);
    // After a quiet quarter hour the counters are forgotten.
    clock.now += LoginThrottle::kForgetAfterMs;
    EXPECT_EQ(t.wait_ms("a", "1.1.1.1"), 0);
}

TEST(LoginThrottle, SpreadGuessingSlowsOnlyAddressesThatFailedAndNeverLong) {
    FakeClock clock;
    LoginThrottle t(clock.fn());
    // Forty addresses fail once each on one account.
    for (int i = 0; i < 40; ++i) t.record_failure("victim", "10.0.0." + std::to_string(i));
    // Each of them now waits on the account-wide lock, which is capped at 5 s ...
    EXPECT_GT(t.wait_ms("victim", "10.0.0.3"), 0);
    EXPECT_LE(t.wait_ms("victim", "10.0.0.3"), LoginThrottle::kAccountRule.max_lock_ms);
    // ... while the owner, from an address that never failed, is not held back.
    EXPECT_EQ(t.wait_ms("victim", "192.168.1.9"), 0);
    clock.now += LoginThrottle::kAccountRule.max_lock_ms;
    EXPECT_EQ(t.wait_ms("victim", "10.0.0.3"), 0);
    // An attack that keeps the account locked holds back an address that failed once only
    // for a minute after that failure.
    for (int s = 0; s < 70; ++s) {
        clock.now += 1000;
        t.record_failure("victim", "10.9.9." + std::to_string(s % 5));
        if (s < 50) {
            EXPECT_GT(t.wait_ms("victim", "10.0.0.3"), 0) << s;
        }
    }
    EXPECT_EQ(t.wait_ms("victim", "10.0.0.3"), 0);
}

TEST(LoginThrottle, AnAddressFailingAcrossManyAccountsIsLocked) {
    FakeClock clock;
    LoginThrottle t(clock.fn());
    for (int i = 0; i < 19; ++i) t.record_failure("acct" + std::to_string(i), "6.6.6.6");
    EXPECT_EQ(t.wait_ms("fresh", "6.6.6.6"), 0);
    t.record_failure("acct19", "6.6.6.6");
    EXPECT_EQ(t.wait_ms("fresh", "6.6.6.6"), 1000);
    // A success clears only the (account, address) counter: the address stays locked.
    t.record_success("fresh", "6.6.6.6");
    EXPECT_EQ(t.wait_ms("fresh", "6.6.6.6"), 1000);
}

TEST(LoginThrottle, MemoryStaysBoundedUnderAFloodOfNames) {
    FakeClock clock;
    LoginThrottle t(clock.fn(), 1000);
    for (int i = 0; i < 10'000; ++i) {
        clock.now += 1;
        t.record_failure("n" + std::to_string(i),
                         "7." + std::to_string(i / 250) + ".0." + std::to_string(i % 250));
    }
    EXPECT_LE(t.entries(), 3u * 1000u);
    // Counting still works for the newest failures.
    for (int i = 0; i < 6; ++i) t.record_failure("x", "9.9.9.9");
    EXPECT_GT(t.wait_ms("x", "9.9.9.9"), 0);
}

// Many attempts of one (account, address) at once: `wrong` of them carry a wrong proof.
// Returns how many were let through to a proof check.
int parallel_attempts(LoginThrottle& t, const std::string& address, int attempts, bool wrong) {
    std::atomic<int> checked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < attempts; ++i) {
        threads.emplace_back([&] {
            if (t.begin("target", address) > 0) return;
            ++checked;
            // The proof check itself: long enough for the other threads to pile up behind it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            t.finish("target", address, !wrong);
        });
    }
    for (auto& th : threads) th.join();
    return checked;
}

TEST(LoginThrottle, ParallelGuessesCountLikeSequentialOnes) {
    FakeClock clock;  // never moves: the first lock holds for the whole test
    LoginThrottle t(clock.fn());
    EXPECT_EQ(parallel_attempts(t, "203.0.113.9", 40, /*wrong=*/true),
              LoginThrottle::kPairRule.free_failures);
    EXPECT_GT(t.wait_ms("target", "203.0.113.9"), 0);
}

TEST(LoginThrottle, ParallelCorrectLoginsAllGetIn) {
    FakeClock clock;
    LoginThrottle t(clock.fn());
    EXPECT_EQ(parallel_attempts(t, "203.0.113.10", 40, /*wrong=*/false), 40);
    EXPECT_EQ(t.wait_ms("target", "203.0.113.10"), 0);
}

TEST(LoginThrottle, AnIpv6ClientIsCountedByItsSlash64) {
    FakeClock clock;
    LoginThrottle t(clock.fn());
    // Five failures, each from a different address of one /64, lock the whole /64 ...
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(t.begin("a", "2001:db8:0:7::" + std::to_string(i)), 0);
        t.finish("a", "2001:db8:0:7::" + std::to_string(i), false);
    }
    EXPECT_GT(t.wait_ms("a", "2001:db8:0:7:ffff:1:2:3"), 0);
    // ... and not the neighbouring one.
    EXPECT_EQ(t.wait_ms("a", "2001:db8:0:8::1"), 0);
}

TEST(AddressKey, GroupsIpv6ByPrefixAndKeepsEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.5", "203.0.113.5"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::9", "2001:db8:1:2::/64"},
        {"::ffff:203.0.113.5", "203.0.113.5"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
        {"proxy.example", "proxy.example"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(address_key(in), out) << in;
    EXPECT_EQ(address_key(std::string(500, 'x')).size(), 64u);
}

TEST(RegistrationGate, LimitsEachAddressPerHour) {
    FakeClock clock;
    RegistrationGate gate(true, 3, clock.fn());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.reserve("198.51.100.1").allowed) << i;
    auto refused = gate.reserve("198.51.100.1");
    EXPECT_FALSE(refused.allowed);
    EXPECT_FALSE(refused.closed);
    EXPECT_EQ(refused.wait_ms, RegistrationGate::kWindowMs);
    // Another address, and another /64, are not affected; one /64 counts as one client.
    EXPECT_TRUE(gate.reserve("198.51.100.2").allowed);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(gate.reserve("2001:db8::" + std::to_string(i + 1)).allowed);
    EXPECT_FALSE(gate.reserve("2001:db8::ff").allowed);
    // A registration that failed gives its place back.
    gate.release("198.51.100.1");
    EXPECT_TRUE(gate.reserve("198.51.100.1").allowed);
    // An hour after the first places were taken, they are free again.
    clock.now += RegistrationGate::kWindowMs;
    EXPECT_TRUE(gate.reserve("198.51.100.1").allowed);
}

TEST(RegistrationGate, ClosedRefusesEveryone) {
    FakeClock clock;
    RegistrationGate gate(false, 10, clock.fn());
    auto d = gate.reserve("198.51.100.1");
    EXPECT_FALSE(d.allowed);
    EXPECT_TRUE(d.closed);
}

}  // namespace
}  // namespace ferrolith
