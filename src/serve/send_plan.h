// What kova-send will do, worked out whole before the port is touched, so
// that a misspelt key or code sends nothing at all.
#pragma once

#include <string>
#include <vector>

#include "serve/request.h"

namespace kova::serve {

struct SendAction {
  enum class Kind {
    kStatus,  // a progress line
    kPress,   // send key `code`, shown as "Pressing: " and `caption`
    kWait,    // wait `ticks` clock ticks
  };
  Kind kind = Kind::kStatus;
  std::string text;  // the status line, or the key's caption
  int code = 0;
  int ticks = 0;

  friend bool operator==(const SendAction&, const SendAction&) = default;
};

struct SendPlan {
  std::vector<SendAction> actions;
  std::string error;  // why nothing may be sent; empty when all is well
};

// The longest pause a request may ask for between its keys, in clock ticks
// (18.2 a second): five seconds, so that no request holds the line for long
// doing nothing.
inline constexpr int kMaxWaitTicks = 91;

// The actions for `items` on `model`. A key name the model does not have, an
// extended code whose device the model does not know, a code that is not
// two digits from 10 up (written alone or after "A", as in "A12"), a key
// code that is not a number from 0 to 255, or a wait that is not a number of
// ticks from 1 to kMaxWaitTicks, makes an error and no actions.
SendPlan PlanSend(const std::vector<RequestItem>& items, int model);

}  // namespace kova::serve
