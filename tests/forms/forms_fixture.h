// The toolkit on the headless display: build forms, queue input, read cells.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/term/headless_terminal.h"

namespace forms_test {

class FormsTest : public ::testing::Test {
 protected:
  forms::term::HeadlessTerminal term;
  forms::Application app{term};

  // A form of `style` at screen row `top`, column `left`, colours 7 on 1
  // (grey on blue) so its own cells are easy to tell apart.
  std::unique_ptr<forms::Form> MakeForm(forms::BorderStyle style, int top, int left, int height,
                                        int width, const std::string& name = "form") {
    auto form = std::make_unique<forms::Form>(app, name);
    form->SetBorderStyle(style);
    form->SetBounds(top, left, height, width);
    form->SetBackColor(1);
    form->SetForeColor(7);
    return form;
  }

  // Handles everything queued and presents the screen.
  void Pump() { app.DoEvents(); }
  void Key(int code, uint8_t ch = 0, int shiftState = 0) {
    term.PushKey(code, ch, shiftState);
    Pump();
  }
  void Click(int col, int row) {
    term.PushClick(col, row);
    Pump();
  }
  void Mouse(forms::InputEvent::MouseAction action, int col, int row) {
    term.PushEvent(forms::InputEvent::Mouse(action, forms::mouse::kLeft, col, row));
    Pump();
  }

  const forms::Cell& At(int row, int col) const { return term.At(row, col); }
  std::string Text(int row, int col, int width) const { return term.TextAt(row, col, width); }
};

}  // namespace forms_test
