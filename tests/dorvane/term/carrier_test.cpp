// The line's carrier: every change of state as a table of {from, event, to},
// what each state shows, and why a line that went is gone.
#include "dorvane/term/carrier.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

using State = CarrierWatch::State;
using Loss = CarrierWatch::Loss;

// Each event stands for one call made in the switch below: See(true), See(false), See(false,
// Loss::kStalled) or Reported().
enum class Event { kSeenUp, kSeenDown, kStalled, kReported };

// Brings a fresh watch to the wanted state by the public calls alone: Open(true) gives kUp,
// See(false) takes that to kLostUnreported, and Reported() takes that to kLost. These steps are
// rows of the table below too, so a change to them breaks every case that starts from a lost
// state.
CarrierWatch In(State state) {
  CarrierWatch watch;
  watch.Open(true);
  if (state != State::kUp) watch.See(false);
  if (state == State::kLost) watch.Reported();
  return watch;
}

TEST(CarrierWatch, ChangesStateOnlyAsTheTableSays) {
  struct Case {
    State from;
    Event event;
    State to;
  };
  const Case cases[] = {
      {State::kUp, Event::kSeenUp, State::kUp},
      {State::kUp, Event::kSeenDown, State::kLostUnreported},
      {State::kUp, Event::kStalled, State::kLostUnreported},
      {State::kUp, Event::kReported, State::kUp},
      {State::kLostUnreported, Event::kSeenUp, State::kUp},  // DCD back before a receive
      {State::kLostUnreported, Event::kSeenDown, State::kLostUnreported},
      {State::kLostUnreported, Event::kReported, State::kLost},
      {State::kLost, Event::kSeenUp, State::kUp},  // a modem's carrier back later
      {State::kLost, Event::kSeenDown, State::kLost},
      {State::kLost, Event::kReported, State::kLost},
  };
  for (const Case& c : cases) {
    // The states and events are cast to int because an enum class has no stream output; the
    // numbers follow the order of declaration.
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.from) << " + event " << static_cast<int>(c.event));
    CarrierWatch watch = In(c.from);
    switch (c.event) {
      case Event::kSeenUp:
        watch.See(true);
        break;
      case Event::kSeenDown:
        watch.See(false);
        break;
      case Event::kStalled:
        watch.See(false, Loss::kStalled);
        break;
      case Event::kReported:
        watch.Reported();
        break;
    }
    EXPECT_EQ(watch.state(), c.to);
  }
}

// Between the loss and its report the three answers disagree: Up() is already false and
// CallerLeft() already true, while Shown() stays true until Reported() is called.
TEST(CarrierWatch, TheStatusShowsCarrierUntilALossIsReported) {
  struct Case {
    State state;
    bool up;
    bool shown;
    bool caller_left;
  };
  const Case cases[] = {
      {State::kUp, true, true, false},
      {State::kLostUnreported, false, true, true},
      {State::kLost, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    const CarrierWatch watch = In(c.state);
    EXPECT_EQ(watch.Up(), c.up);
    EXPECT_EQ(watch.Shown(), c.shown);
    EXPECT_EQ(watch.CallerLeft(), c.caller_left);
  }
  // A watch opened without carrier shows none, just as after a reported loss, but CallerLeft()
  // tells the two apart.
  CarrierWatch nobody;
  nobody.Open(false);
  EXPECT_FALSE(nobody.Shown());
  EXPECT_FALSE(nobody.CallerLeft()) << "nobody was there to leave";
}

TEST(CarrierWatch, TheFirstLossSaysWhyTheLineWent) {
  CarrierWatch stalled;
  stalled.Open(true);
  stalled.See(false, Loss::kStalled);
  // A second loss must leave the reason alone: here the later kHungUp does not replace kStalled.
  stalled.See(false, Loss::kHungUp);  // the close that follows the stall
  EXPECT_EQ(stalled.loss(), Loss::kStalled);
  CarrierWatch hung_up;
  hung_up.Open(true);
  // No reason is passed, so this also fixes the default of See(false) as kHungUp.
  hung_up.See(false);
  EXPECT_EQ(hung_up.loss(), Loss::kHungUp);
}

}  // namespace
}  // namespace dorvane
