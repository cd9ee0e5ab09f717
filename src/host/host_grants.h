// The one table of host commands: those granted to the page of the window
// "main" (the default sets of the host's core services, the dialog and
// opener defaults, and the five window operations the frame needs), those
// the host has but grants to nobody, and the URL scope of the opener.
#pragma once

#include <string_view>

namespace quarnel::host {

// Whether the page of the window `window_label` may call `command`.
bool is_granted(std::string_view window_label, std::string_view command);

// Whether `command` is a host command that no window is granted; calling it
// is refused as not allowed rather than not found.
bool is_ungranted(std::string_view command);

// Whether the opener may open this URL.
bool url_in_opener_scope(std::string_view url);

}  // namespace quarnel::host
