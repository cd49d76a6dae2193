#pragma once
// The life of an object whose code pumps events or leaves callbacks with the event loop.
// A pump may run anything: the object may be unloaded or destroyed, or a later call of
// it may begin, before the code that pumped goes on. That code copies a token first
// and asks it afterwards:
//
//   const rt::Life::Token call = life_.Begin();   // or life_.Now()
//   forms::DoEvents();
//   if (call.Superseded()) return;   // gone, or a newer call has the field
//
// Gone(): the owner destroyed its Life or ended it (a control whose form unloaded).
// Superseded(): gone, or a later call began with Begin(), or the owner dropped the call
// with Supersede() (a cancel). Finished(): the call of this token is over by itself
// (Finish()), and nothing superseded it. A token never touches its owner: it may be
// asked after the owner is gone. Tokens are plain values, copied freely.
#include <cstdint>
#include <memory>

namespace rt {

class Life {
    struct State {
        uint64_t call = 0;
        bool finished = false;
    };

public:
    class Token {
    public:
        // A token of no life: it reads as gone.
        Token() = default;

        bool Gone() const { return state_.expired(); }
        bool Superseded() const;
        bool Finished() const;

    private:
        friend class Life;
        explicit Token(const std::shared_ptr<State>& state);

        std::weak_ptr<const State> state_;
        uint64_t call_ = 0;
    };

    // Alive from the start.
    Life();
    // Not begun: every token reads as gone until Renew().
    struct NotBegun {};
    explicit Life(NotBegun) {}
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;

    bool Alive() const { return state_ != nullptr; }

    // A token of the life and of the call running now (gone when the life has ended).
    Token Now() const;
    // Begins a new call; tokens of every earlier call then read superseded.
    Token Begin();
    // Drops the call running now without beginning another (a cancel).
    void Supersede();
    // The call running now has ended by itself: its tokens read finished.
    void Finish();
    // Ends the life: every token of it reads as gone.
    void End() { state_.reset(); }
    // Ends this life and begins a new one: tokens of the old one stay gone.
    void Renew();

private:
    std::shared_ptr<State> state_;
};

}  // namespace rt
