/*
 * Runs the registry service from the command line until the stop flag is set. AddRegistryRole
 * declares the options and passes the parsed flags to RunRegistry, which lays them over a copy of
 * the settings, checks the result and only then converts it for the service. The service starts
 * before the metrics server that reads from it, and stops after it. The exit code is 2 for refused
 * settings, 1 for a failed start and 0 for an ordinary stop.
 */
#include "app/registry_role.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/number_flags.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "platform/engine/log.h"
#include "platform/metrics/metrics_server.h"
#include "platform/tokens/secret_value.h"
#include "registry/registry_service.h"

namespace skiprock::app {

namespace {

// The optionals tell a flag that was not given from one given as 0 or as empty text. `open` needs
// none: the flag can only switch the setting on.
struct RegistryFlags {
  std::optional<int> port;
  std::optional<std::string> bind;
  std::optional<std::string> store;
  std::optional<int> metricsPort;  // 0: any free port
  std::optional<std::string> web;
  bool open = false;
};

// The two limits are cast to size_t, where a negative number would become a huge one, so pass only
// settings that have been checked.
registry::RegistryOptions ToRegistryOptions(const RegistryServiceSettings& settings) {
  registry::RegistryOptions options;
  options.port = settings.port;
  options.bind = settings.bind;
  options.token = settings.token;
  options.open = settings.open;
  options.certFile = settings.cert_file;
  options.keyFile = settings.key_file;
  options.maxServers = static_cast<size_t>(settings.max_servers);
  options.maxConnectionsPerAddress = static_cast<size_t>(settings.max_connections_per_address);
  options.store = settings.store;
  options.storePassword = settings.store_password;
  options.webRoot = settings.web_root;
  options.joinKey = tokens::ResolveSecret(settings.join_key).value;  // readable: the settings were checked
  return options;
}

int RunRegistry(const RoleContext& context, const RegistryFlags& flags) {
  // Taken before anything starts, so a stop asked for during the start is seen by the first test
  // of the wait loop.
  std::atomic<bool>& stop = StopFlagOnSignals();
  Settings settings = context.settings;
  if (flags.port) settings.registry_service.port = *flags.port;
  if (flags.bind) settings.registry_service.bind = *flags.bind;
  if (flags.store) settings.registry_service.store = *flags.store;
  if (flags.open) settings.registry_service.open = true;
  if (flags.web) settings.registry_service.web_root = *flags.web;
  // The flags go through the same checks as the file (a public address needs TLS, ...); only the
  // command line may ask for port 0, any free port.
  Settings checked = settings;
  // Only the checked copy gets port 1; the service is built from `settings`, which still holds the
  // 0.
  if (checked.registry_service.port == 0) checked.registry_service.port = 1;
  bool usable = true;
  for (const std::string& problem : checked.Validate()) {
    // rfind from position 0 is a starts-with test. Problems in other sections of the settings do
    // not keep the registry from running.
    if (problem.rfind("registry_service.", 0) != 0) continue;
    constexpr std::string_view kStoreKey = "registry_service.store:";
    // Names the flag the person typed: "registry_service.store: bad" is printed as "--store: bad".
    // The colon in the key keeps registry_service.store_password from matching.
    const bool fromStoreFlag = flags.store && problem.rfind(kStoreKey, 0) == 0;
    std::fprintf(stderr, "skiprock registry: %s\n",
                 fromStoreFlag ? ("--store:" + problem.substr(kStoreKey.size())).c_str() : problem.c_str());
    usable = false;
  }
  if (!usable) return 2;

  registry::RegistryService service(ToRegistryOptions(settings.registry_service));
  if (std::optional<std::string> error = service.Start()) {
    std::fprintf(stderr, "skiprock registry: %s\n", error->c_str());
    return 1;
  }
  // Declared after `service`, so on an early return it is destroyed first; its callback holds a
  // reference to the service.
  std::optional<metrics::MetricsServer> metrics;
  // The presence of --metrics-port counts, not its value: 0 there means any free port, while 0 in
  // the settings means no metrics.
  if (flags.metricsPort || settings.registry_service.metrics_port != 0) {
    metrics.emplace(metrics::MetricsServerOptions{settings.registry_service.metrics_bind,
                                                  flags.metricsPort.value_or(settings.registry_service.metrics_port)},
                    [&service] { return std::optional<std::string>(service.MetricsText()); });
    if (std::optional<std::string> error = metrics->Start()) {
      std::fprintf(stderr, "skiprock registry: metrics: %s\n", error->c_str());
      return 1;
    }
    engine::Log::Info("metrics on http://{}:{}/metrics", settings.registry_service.metrics_bind, metrics->Port());
    std::printf("METRICS port=%d\n", metrics->Port());
  }
  // For scripts that start the registry on port 0 and need the port it chose.
  std::printf("READY registry port=%d scheme=%s\n", service.Port(), service.Tls() ? "https" : "http");
  // Output to a pipe is held in a buffer, and the process now only waits; without the flush a
  // script would not see the lines above.
  std::fflush(stdout);

  while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Metrics go first, so no request can call into a service that has already stopped.
  if (metrics) metrics->Stop();
  service.Stop();
  return 0;
}

}  // namespace

void AddRegistryRole(CLI::App& app) {
  // The options write into this struct when the command line is parsed, after this function has
  // returned; the copy held by the lambda keeps it alive until then.
  auto flags = std::make_shared<RegistryFlags>();
  CLI::App& role = AddRole(app, "registry", "Run the web registry service (matchmaking for game servers)",
                           [flags](const RoleContext& context) { return RunRegistry(context, *flags); });
  role.add_option("--port", flags->port,
                  "Port to listen on, 0..65535, 0 for any free one (overrides registry_service.port)")
      ->check(WholeNumberFrom(0, 65535));
  role.add_option("--bind", flags->bind, "Address to listen on (overrides registry_service.bind)");
  role.add_option("--store", flags->store,
                  "Where the servers are kept: memory, or redis://HOST[:PORT][/DB] shared by several registries "
                  "(overrides registry_service.store; put a password in registry_service.store_password)");
  role.add_option("--metrics-port", flags->metricsPort,
                  "Serve /metrics on this TCP port, 0 for any free one (overrides registry_service.metrics_port)")
      ->check(CLI::Range(0, 65535));
  role.add_option("--web", flags->web,
                  "Serve the browser client's site from this folder at / (make web builds build-web/site; "
                  "overrides registry_service.web_root)");
  role.add_flag("--open", flags->open,
                "Beyond loopback, run without a registration token: anyone may register servers "
                "(sets registry_service.open)");
}

}  // namespace skiprock::app
