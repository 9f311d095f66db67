// The help viewer's messages, each shown in an OK-only message box titled
// kHelpMessageTitle. One place for each text, so the engine, the window and
// the tests say the same thing.
#pragma once

#include <string>

namespace kova::help {

inline constexpr const char* kHelpMessageTitle = "Help";

// The help file `path` (the full path kept for registering it again) cannot
// be opened.
inline std::string HelpFileNotFoundMessage(const std::string& path) {
  return "Help file " + path + " not found.";
}

// The file `name`, as the caller named it, holds no topic.
inline std::string NotHelpFileMessage(const std::string& name) {
  return name + " is not a valid Help file.";
}

// The index or a topic's lines do not fit, or a topic cannot be read.
inline constexpr const char* kInsufficientMemoryMessage = "Insufficient memory to display Help.";

// Two blanks before "Proposed", as the message has always read.
inline constexpr const char* kSetOptionsUnregisteredMessage =
    "You must call the HelpRegister procedure before calling HelpSetOptions.  Proposed settings "
    "ignored.";

inline constexpr const char* kTopicMissingMessage = "A Help topic must be supplied";

inline constexpr const char* kShowTopicUnregisteredMessage =
    "You must call the HelpRegister procedure before calling HelpShowTopic.";

// No topic of that name; `topic` as the caller wrote it.
inline std::string TopicNotFoundMessage(const std::string& topic) {
  return "Help topic '" + topic + "' not found.";
}

inline constexpr const char* kSearchUnregisteredMessage =
    "Help Search can only be used after registering a valid Help file.";

// Tab or Shift+Tab found a link start with no end on its line.
inline constexpr const char* kNoLinkEndMessage = "No topic end marker found.";

}  // namespace kova::help
