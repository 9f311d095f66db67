// The real terminal: /dev/tty in raw mode, driven with VT/xterm sequences.
#pragma once

#include <memory>

#include "forms/terminal.h"

namespace forms::term {

class VtTerminal : public Terminal {
 public:
  // Takes over the controlling terminal: raw mode without signals, cursor
  // hidden, mouse reporting on, signal handlers installed. Throws
  // std::runtime_error when there is no terminal to use.
  static std::unique_ptr<VtTerminal> Open();
  ~VtTerminal() override;  // Restore()

  // Puts the terminal back as it was found. Safe to call more than once.
  virtual void Restore() = 0;
};

}  // namespace forms::term
