// Putting a snap (or any picture of the screen that the host writes) into a host file, safely:
// the one function every snap writer calls, whatever its format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pc {

// Writes `bytes` to the host file PATH, whole or not at all: into a new file beside it (created
// exclusively, never through a link), which then takes PATH's place in one step. PATH may be
// missing or a regular file, which is replaced; anything else at PATH (a device, a FIFO, a
// socket, a folder, a symbolic link, dangling or not) is refused and left as it was, also when
// it appears there while the file is written. The folders above PATH are followed as they are.
// Returns nothing on success, else why it failed ("exists and is not a regular file", or the
// host's reason); nothing is left beside PATH either way.
std::optional<std::string> write_snap_file(const std::string& path, std::string_view bytes);

}  // namespace pc
