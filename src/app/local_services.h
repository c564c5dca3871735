#pragma once
// The registry and the match server that a run on one machine starts as child processes of this
// program (the demo, `skiprock play`), on 127.0.0.1, each waited for until it serves.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"

namespace skiprock::app {

struct LocalRegistry {
  ChildProcess process;
  std::string url;  ///< e.g. http://127.0.0.1:41234
};

struct LocalServer {
  ChildProcess process;
  int port = 0;
  ServerStatus firstStatus;
};

/// `skiprock registry` on a free 127.0.0.1 port, once it accepts requests. `configArgs` are the
/// --config flags of this process. Nothing (and `error` filled) when it did not start in 30 s or
/// `stop` was set.
std::optional<LocalRegistry> StartLocalRegistry(const std::string& exe, const std::vector<std::string>& configArgs,
                                                const std::string& logPath, const std::atomic<bool>& stop,
                                                std::string* error);

/// `skiprock server --bind 127.0.0.1 --port 0 <serverArgs>`, on the port it reports, once it
/// prints its first status line.
std::optional<LocalServer> StartLocalServer(const std::string& exe, const std::vector<std::string>& serverArgs,
                                            const std::vector<std::string>& configArgs, const std::string& logPath,
                                            const std::atomic<bool>& stop, std::string* error);

/// The last `lines` lines of a log file, indented, for an error message.
std::string TailOf(const std::string& path, size_t lines);

}  // namespace skiprock::app
