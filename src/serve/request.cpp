/*
 * Maps each Outcome to its word and back through one table indexed by the enumerator's value, and
 * joins that word with the reason into a Result's one-line text.
 */
#include "serve/request.h"

#include <array>

namespace kova::serve {

namespace {

// In the order of Outcome's enumerators, since both directions cast between index and enumerator:
// "dropped" at 3 is kDropped.
constexpr std::array<std::string_view, 5> kOutcomeWords = {"ok", "failed", "timing lost", "dropped",
                                                           "refused"};

}  // namespace

std::string_view OutcomeWord(Outcome outcome) {
  return kOutcomeWords[static_cast<std::size_t>(outcome)];
}

bool OutcomeOfWord(std::string_view word, Outcome& outcome) {
  for (std::size_t i = 0; i < kOutcomeWords.size(); ++i) {
    if (kOutcomeWords[i] == word) {
      outcome = static_cast<Outcome>(i);
      return true;
    }
  }
  return false;
}

std::string Result::Text() const {
  std::string text(OutcomeWord(outcome));
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace kova::serve
