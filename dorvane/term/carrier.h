// The caller's carrier as the line driver keeps and reports it: one value of
// three named states, each change of it made here, so that "is the caller
// there" is decided in one place.
#pragma once

#include <cstdint>

namespace dorvane {

class CarrierWatch {
 public:
  enum class State : std::uint8_t {
    kUp,              // the caller is there
    kLostUnreported,  // the carrier went and no receive has answered since
    kLost,            // gone, and the door has been told by a receive
  };
  // Why a line that has gone is gone.
  enum class Loss : std::uint8_t {
    kNone,
    kHungUp,   // the far end closed, a write failed, a modem dropped DCD, SIGHUP
    kStalled,  // the caller took no bytes for the idle limit while the door waited to send
  };

  // The line opened, with or without carrier: the caller is the one at open.
  void Open(bool present) {
    state_ = present ? State::kUp : State::kLost;
    caller_at_open_ = present;
    loss_ = Loss::kNone;
  }
  // The carrier as just seen (DCD), or lost with the line (loss given).
  void See(bool present, Loss loss = Loss::kHungUp) {
    if (present) {
      state_ = State::kUp;
      return;
    }
    if (state_ == State::kUp) {
      state_ = State::kLostUnreported;
      if (loss_ == Loss::kNone) loss_ = loss;
    }
  }
  // A receive has answered: from here on the status tells of the loss. Until
  // then it keeps showing carrier, so that the door's next key read learns of
  // the loss from the driver and ends, wherever the loss happened.
  void Reported() {
    if (state_ == State::kLostUnreported) state_ = State::kLost;
  }

  State state() const { return state_; }
  // What waits for the caller end on.
  bool Up() const { return state_ == State::kUp; }
  // The carrier bit of the status word.
  bool Shown() const { return state_ != State::kLost; }
  // The caller who was there at open has gone: nobody is left to watch.
  bool CallerLeft() const { return caller_at_open_ && state_ != State::kUp; }
  Loss loss() const { return loss_; }
  bool operator==(const CarrierWatch&) const = default;

 private:
  State state_ = State::kLost;
  bool caller_at_open_ = false;
  Loss loss_ = Loss::kNone;
};

}  // namespace dorvane
