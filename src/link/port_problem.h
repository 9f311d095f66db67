// A port that failed, told in one line to a user at a shell: the device path
// and the system's reason, which the 29-column status lines cannot hold.
#pragma once

#include <string>

#include "base/settings_record.h"
#include "link/remote_link.h"

namespace kova::link {

// The port selector the settings name for the serial driver: COM1 to COM4 as
// 1 to 4, the user-defined port as its base address.
int PortSelectorOf(const kova::SettingsRecord& settings);

// "cannot open /dev/ttyUSB0: No such file or directory" (or "cannot use ..."
// once the port had been opened), with the hint to join the dialout group
// when the system said "Permission denied". The path and the reason come from
// outside (KOVA_COMn, a driver's words) and are shown by ShownText. Empty for
// a result without a failure.
std::string PortProblemText(const std::string& devicePath, const SendResult& result);

}  // namespace kova::link
