/*
 * Each token holds a weak pointer to the shared State and the call count read when it was made.
 * Begin and Supersede raise that count, Finish flags it, and End or Renew drop the State.
 */
#include "platform/runtime/life.h"

namespace rt {

Life::Token::Token(const std::shared_ptr<State>& state) : state_(state), call_(state ? state->call : 0) {}

bool Life::Token::Superseded() const {
    const std::shared_ptr<const State> state = state_.lock();
    // An expired pointer or a count that moved on both read as superseded.
    return !state || state->call != call_;
}

bool Life::Token::Finished() const {
    const std::shared_ptr<const State> state = state_.lock();
    return state && state->call == call_ && state->finished;
}

Life::Life() : state_(std::make_shared<State>()) {}

Life::Token Life::Now() const { return Token(state_); }

Life::Token Life::Begin() {
    Supersede();
    return Now();
}

void Life::Supersede() {
    if (!state_) return;
    ++state_->call;
    state_->finished = false;
}

void Life::Finish() {
    if (state_) state_->finished = true;
}

void Life::Renew() { state_ = std::make_shared<State>(); }

}  // namespace rt
