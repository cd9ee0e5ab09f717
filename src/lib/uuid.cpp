/*
 * Random version-4 UUIDs from libuuid, as text.
 */
#include "lib/uuid.h"

#include <uuid/uuid.h>

namespace quarnel {

std::string new_uuid_v4() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string(text);
}

}  // namespace quarnel
