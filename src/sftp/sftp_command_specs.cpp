// This subsystem's entries of the command table.
#include <array>

#include "sftp/sftp_commands.h"

namespace quarnel::commands {

CommandTable sftp_command_specs() {
  static constexpr std::array<CommandSpec, 4> kSpecs{{
      {"sftp_list", nullptr, sftp_list},
      {"sftp_canonicalize", nullptr, sftp_canonicalize},
      {"sftp_download", nullptr, sftp_download},
      {"sftp_upload", nullptr, sftp_upload},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
