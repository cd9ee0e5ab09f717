// Random identifiers: profile ids and session ids.
#pragma once

#include <string>

namespace quarnel {

// A random version-4 UUID in its 36-character lower-case form.
std::string new_uuid_v4();

}  // namespace quarnel
