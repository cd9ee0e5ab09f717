// SshState: the session table shared by the session and SFTP commands.
#pragma once

namespace quarnel {

class SshState {};

}  // namespace quarnel
