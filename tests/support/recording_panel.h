// A stand-in for the main window: the keypad of one model, and a record of
// everything the key protocol does to the window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/key_table.h"
#include "ui/key_sender.h"

namespace kova {

class RecordingPanel : public KeyPanel {
 public:
  explicit RecordingPanel(int model = 6) {
    for (const KeyDefinition& key : kKeyTable) {
      const KeyFace& face = FaceOf(key.index, model);
      captions[key.index] = std::string(face.caption);
      tags[key.index] = face.code < 0 ? "" : std::to_string(face.code);
    }
  }

  std::string KeyCaption(int index) override { return captions.at(index); }
  std::string KeyTag(int index) override { return tags.at(index); }
  void SetKeyTag(int index, const std::string& tag) override {
    tags.at(index) = tag;
    history.push_back("Tag " + std::to_string(index) + " " + tag);
  }
  bool ConfigureVisible() override { return configureVisible; }
  void SetStatus1(const std::string& text) override {
    status1 = text;
    history.push_back("Status1 " + text);
  }
  void SetStatus2(const std::string& text) override {
    status2 = text;
    history.push_back("Status2 " + text);
  }
  void SetFlasher(const std::string& text) override {
    flasher = text;
    history.push_back("Flasher " + text);
  }
  void SetPointer(int shape) override {
    pointer = shape;
    history.push_back("Pointer " + std::to_string(shape));
  }
  void Tone(int frequencyHz, int ticks) override {
    history.push_back("Tone " + std::to_string(frequencyHz) + " " + std::to_string(ticks));
  }

  // What the window shows now: both status lines and the marker.
  std::string Screen() const { return status1 + " | " + status2 + " | " + flasher; }

  // The history entries of one kind ("Status2 ", "Flasher ", ...), in order.
  std::vector<std::string> Entries(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& entry : history) {
      if (entry.compare(0, kind.size(), kind) == 0) found.push_back(entry.substr(kind.size()));
    }
    return found;
  }

  std::map<int, std::string> captions;
  std::map<int, std::string> tags;
  bool configureVisible = true;
  std::string status1;
  std::string status2;
  std::string flasher = " ";
  int pointer = 0;
  std::vector<std::string> history;
};

}  // namespace kova
