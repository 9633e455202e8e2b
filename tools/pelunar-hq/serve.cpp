// pelunar-hq serve: the options read, the key loaded, the service started; it runs
// until a stop request.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "headoffice/key_files.h"
#include "headoffice/connection_options.h"
#include "headoffice/mqtt/mqtt_transport.h"
#include "hq/mqtt_chain_transport.h"
#include "hq/service.h"
#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/process_memory.h"
#include "text/cp1251.h"

namespace pelunar_hq {

using namespace pelunar;

namespace {

// Fallback locations. The Chart.js path is handed to the web server only when it exists as a
// directory.
constexpr const char* kInstalledPages = "/usr/share/pelunar-hq/www";
constexpr const char* kChartJs = "/usr/share/javascript/chart.js";

void say(const std::string& utf8) {
    std::fprintf(stderr, "pelunar-hq: %s\n", utf8.c_str());
    std::fflush(stderr);
}

// The error_code overload makes a missing path or an unreadable one answer false instead of
// throwing.
bool isFolder(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// --pages, or the folder beside the program (a build tree), or the installed one.
std::optional<std::string> pagesFolder(const Invocation& inv, const char* programPath) {
    // An explicit --pages must be a folder, otherwise it is a usage mistake; the fallbacks below
    // are tried silently.
    if (const auto pages = inv.value("pages")) {
        if (!isFolder(*pages)) throw UsageError{"--pages: " + *pages + " is no folder"};
        return pages;
    }
    std::error_code ignored;
    const auto beside = std::filesystem::canonical(programPath, ignored).parent_path() / "www";
    if (!ignored && isFolder(beside.string())) return beside.string();
    if (isFolder(kInstalledPages)) return std::string(kInstalledPages);
    return std::nullopt;
}

// Only --broker is required. The other four options are passed as optionals, and the parser's
// problem text becomes the usage error.
ConnectionOptions connectionOptions(const Invocation& inv) {
    const auto broker = inv.value("broker");
    if (!broker) throw UsageError{"serve: --broker is needed (see pelunar-hq serve --help)"};
    auto parsed = parseConnectionOptions(
        {*broker, inv.value("prefix"), inv.value("user"), inv.value("password-file"), inv.value("cafile")});
    if (!parsed.value) throw UsageError{parsed.problem};
    return std::move(*parsed.value);
}

} // namespace

// The memory setting and the interrupt handlers are set up before anything else.
int serve(const Invocation& inv, const char* programPath) {
    keepMemoryCompact();
    installInterruptHandlers();
    const ConnectionOptions connection = connectionOptions(inv);
    const auto keyFile = inv.value("sign-key");
    // The signing key is loaded before any service setting is read; its refusal text is converted
    // from CP1251.
    if (!keyFile) throw UsageError{"serve: --sign-key is needed: offices trust only signed documents"};
    SigningKeyLoading key = loadSigningKey(*keyFile);
    if (!key.key) throw UsageError{"--sign-key: " + cp1251::toUtf8(key.refusal)};

    hq::ServiceSettings settings;
    settings.database = databasePath(inv);
    settings.engine.prefix = connection.prefix;
    // Without --listen the host and port keep their defaults from ServiceSettings.
    if (const auto listen = inv.value("listen")) std::tie(settings.http.host, settings.http.port) = listenOption(*listen);
    const auto cert = inv.value("tls-cert"), tlsKey = inv.value("tls-key");
    // The certificate and the key must be given both or neither.
    if (cert.has_value() != tlsKey.has_value()) throw UsageError{"--tls-cert and --tls-key go together"};
    settings.http.tlsCertificate = cert;
    settings.http.tlsKey = tlsKey;
    settings.http.pages = pagesFolder(inv, programPath);
    if (isFolder(kChartJs)) settings.http.chartJs = std::string(kChartJs);
    if (const auto m = inv.value("offline-alert")) settings.engine.alerts.offlineAfter = minutesOption("offline-alert", *m);
    if (const auto m = inv.value("behind-alert")) settings.engine.alerts.behindAfter = minutesOption("behind-alert", *m);
    if (const auto h = inv.value("hour-length")) {
        // The value is in seconds, from 1 to 3600. For example, 60 gives an hourLength of 60000 ms
        // and caps renewalCheck at 6000 ms; a larger existing renewalCheck is lowered, a smaller
        // one kept.
        settings.hourLength = secondsOption("hour-length", *h, 1, 3600) * 1000;
        // Renewals fall due at two thirds of a document's validity: looked for often
        // enough for a short hour.
        settings.engine.renewalCheck = std::min<hq::Millis>(settings.engine.renewalCheck, settings.hourLength / 10);
    }

    // The library object is declared before the transport and the service, so it is destroyed
    // after both of them when serve returns.
    const MqttLibrary library;
    hq::MqttChainTransport transport(connection);
    if (!transport.valid()) throw Error(transport.problem());
    // The service holds a pointer into key, which is declared earlier and so outlives it.
    hq::Service service(settings, transport, &*key.key, hq::systemMillis, say);
    std::string reason;
    // A service that does not start reports its reason and ends with status 1.
    if (!service.start(reason)) {
        say(reason);
        return kExitRefused;
    }
    // The printed port is asked of the service after it has started.
    const std::string scheme = settings.http.tlsCertificate ? "https" : "http";
    say("listening on " + scheme + "://" + settings.http.host + ":" + std::to_string(service.port()) + " (record " +
        settings.database + ", broker " + connection.broker.name() + ", prefix " + connection.prefix + ", key " + key.key->id +
        (settings.http.pages ? ", pages " + *settings.http.pages : std::string(", no pages")) + ")");
    while (!interruptRequested()) waitUnlessInterrupted(std::chrono::seconds(1));
    // After a stop request the service is stopped before serve returns 0.
    say("stopping");
    service.stop();
    return kExitDone;
}

} // namespace pelunar_hq
