// Windows-only detail of the credential store, shown for its tests.
#pragma once

#include <string>

namespace quarnel {

// The text of a Windows error code in the store's error messages.
std::string windows_code_text(unsigned long code);

}  // namespace quarnel
