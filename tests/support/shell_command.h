// Shell command lines run from tests (key generation, probes run as child
// processes with an environment of their own).
#pragma once

#include <string>

namespace quarnel::test {

// Runs a shell command line; its exit status (and its output, standard
// error included, in *out).
int run_command(const std::string& command, std::string* out = nullptr);

// The standard output of a shell command line (empty when it cannot start).
std::string command_output(const std::string& command);

}  // namespace quarnel::test
