// The command line of lumenvale-laptop. Each command ends with one of the
// exit statuses of laptop/commands/output.h: 0 done, 1 failed, 2 the
// command line was wrong, 3 partly done, 4 away, 5 the copy folder is busy.
#pragma once

#include <string>
#include <vector>

namespace lumenvale::laptop {

// run reads the command line (without the program name) and runs it.
int run(const std::vector<std::string>& arguments);

}  // namespace lumenvale::laptop
