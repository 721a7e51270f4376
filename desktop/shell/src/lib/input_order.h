// Keeps a click from reaching the page ahead of the keys typed before it.
//
// The web view hands the page one key event at a time, each once the page is done with the one
// before, but a mouse button at once. While the page lags, a click that follows a word would
// reach it before the word's last letters, and they would land where the click moved the focus.
// So a press that comes while key events are still on their way is held, with every input event
// after it, until the page has begun to handle all of them; then the held events go, in order.
//
// The count of keys on their way can be wrong: an input method may swallow a key, a page may be
// replaced in the middle of a word. So while a press waits, the caller asks the page for round
// trips (a script its web process answers after every message sent to it before). A key event
// that was on its way when one answer came is seen before the next answer comes: two answers
// with no key seen between them mean nothing is on its way any more, and the press goes. A page
// that stays busy holds events until the caller gives up (give_up), which it does after a bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace ferrolith {

enum class InputKind {
    KeyPress,
    KeyRelease,
    Press,  // a mouse button or a finger going down: what moves the focus
    Other   // motion, a button coming up, scrolling, the pointer entering or leaving
};

struct InputEvent {
    InputKind kind = InputKind::Other;
    unsigned keycode = 0;    // keys only: the hardware key
    std::uint32_t time = 0;  // the windowing system's time stamp (ms); 0 when unknown
};

template <class Payload>
class InputOrder {
public:
    // An event from the windowing system, in the order it came. Returns true when it goes to
    // the page now; otherwise keeps what make_payload() gives, to come out of next() later
    // (only a held event costs a payload).
    template <class MakePayload>
    bool arrive(const InputEvent& event, MakePayload&& make_payload) {
        // An input method that lets a key through hands the same event back (same key, same
        // time stamp) after swallowing the first copy: that is the key counted already, and it
        // goes on ahead of anything held, as the user pressed it before.
        if (is_key(event) && counted_recently(event)) return true;
        if (!held_.empty()) {
            held_.emplace_back(event, make_payload());
            return false;
        }
        if (event.kind == InputKind::Press && on_their_way_ > 0) {
            held_.emplace_back(event, make_payload());
            begin_wait();
            return false;
        }
        if (is_key(event)) count(event);
        return true;
    }

    // The next held event that may go now, in order; nothing while a press still waits.
    std::optional<Payload> next() {
        if (waiting_ || held_.empty()) return std::nullopt;
        const InputEvent event = held_.front().first;
        if (event.kind == InputKind::Press && on_their_way_ > 0) {
            begin_wait();  // keys typed after an earlier held press are on their way now
            return std::nullopt;
        }
        if (is_key(event)) count(event);
        Payload payload = std::move(held_.front().second);
        held_.pop_front();
        return payload;
    }

    // The held event next() would give next, if any (it may still have to wait).
    const Payload* front() const { return held_.empty() ? nullptr : &held_.front().second; }

    // The page has begun to handle a key event (a keydown or a keyup).
    void page_saw_key() {
        if (on_their_way_ > 0) --on_their_way_;
        seen_since_answer_ = true;
        if (on_their_way_ == 0) waiting_ = false;
    }

    // True once for each round trip the wait needs; the caller then asks the page for one.
    bool take_round_trip() {
        if (!waiting_ || !round_trip_due_ || round_trip_out_) return false;
        round_trip_due_ = false;
        round_trip_out_ = true;
        return true;
    }

    // The page answered the round trip asked for last.
    void page_answered() {
        round_trip_out_ = false;
        if (!waiting_) return;
        if (answered_ && !seen_since_answer_) {
            forget_count();  // the keys still counted will never be seen
            return;
        }
        answered_ = true;
        seen_since_answer_ = false;
        round_trip_due_ = true;
    }

    // Forgets the keys counted as on their way, so that held events may go: the page was
    // replaced, or it has been busy for too long.
    void give_up() { forget_count(); }

    // A press is held until the page has seen the keys typed before it.
    bool waiting() const { return waiting_; }

private:
    static constexpr std::size_t kRecentKeys = 16;

    static bool is_key(const InputEvent& e) {
        return e.kind == InputKind::KeyPress || e.kind == InputKind::KeyRelease;
    }

    bool counted_recently(const InputEvent& e) const {
        if (e.time == 0) return false;  // made up by a program: nothing to compare
        for (const InputEvent& r : recent_)
            if (r.time == e.time && r.kind == e.kind && r.keycode == e.keycode) return true;
        return false;
    }

    void count(const InputEvent& e) {
        ++on_their_way_;
        recent_[recent_next_] = e;
        recent_next_ = (recent_next_ + 1) % kRecentKeys;
    }

    void begin_wait() {
        waiting_ = true;
        answered_ = false;
        seen_since_answer_ = false;
        // A round trip still out from an earlier wait was asked for before this press came;
        // its answer only starts this wait's count of answers, which is all a first one does.
        round_trip_due_ = true;
    }

    void forget_count() {
        on_their_way_ = 0;
        waiting_ = false;
    }

    std::deque<std::pair<InputEvent, Payload>> held_;
    std::size_t on_their_way_ = 0;  // key events handed to the page that it has not seen yet
    std::array<InputEvent, kRecentKeys> recent_{};
    std::size_t recent_next_ = 0;
    bool waiting_ = false;
    bool answered_ = false;           // the page answered a round trip during this wait
    bool seen_since_answer_ = false;  // a key event was seen since that answer
    bool round_trip_due_ = false;
    bool round_trip_out_ = false;
};

}  // namespace ferrolith
