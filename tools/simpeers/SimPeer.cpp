// tb-simfinder and tb-simbrowser: stand-ins for the desktop's file browser and for a second file
// browser, as toolbox programs on the session bus. Each logs every Apple event it receives (its
// launch event included) as one JSON line, to standard output and to
// $TB_PEER_LOG_DIR/<name>.log (else $XDG_STATE_HOME/tb-simpeers/<name>.log), and does nothing else.
// Its identity (type and creator) comes from the bundle it is built into.
//
// The first line tells the peer is up: {"peer":..,"ready":true,"pid":..,"bus":..,"documents":[..]}.
// Events: {"peer":..,"launch":true|false,"class":"misc","id":"mvis","params":{"----":<descriptor>}}
// where a descriptor is {"type":"fsrf","path":..} for file references, aliases and file URLs,
// {"type":..,"text":..} for texts, {"type":"list","items":[..]}, {"type":"reco","keys":{..}}, and
// {"type":..,"hex":..} for anything else. An event the capped codec refuses logs
// {"peer":..,"refused":<size>}.
//
// SIGTERM or SIGINT end it (not one it was started with ignored); TB_PEER_QUIT_AFTER=<seconds> bounds its
// life (tests).
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/Signals.h"
#include "platform/files/FileCopy.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/bus/Session.h"

#ifndef TB_PEER_NAME
#error "TB_PEER_NAME names the peer"
#endif

namespace {

std::string json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out + "\"";
}

std::string code(tb::OSType c) {
    return json(tb::fourCharText(c));
}

std::string describe(const tb::AEDesc& d) {
    const std::string type = "{\"type\":" + code(d.type);
    if (d.type == tb::typeAEList) {
        std::string out = type + ",\"items\":[";
        for (std::size_t i = 0; i < d.items.size(); ++i) out += (i ? "," : "") + describe(d.items[i]);
        return out + "]}";
    }
    if (d.type == tb::typeAERecord || d.type == tb::typeAppleEvent) {
        std::string out = type + ",\"keys\":{";
        for (std::size_t i = 0; i < d.keys.size(); ++i)
            out += (i ? "," : "") + code(d.keys[i].first) + ":" + describe(d.keys[i].second);
        return out + "}}";
    }
    if (d.type == tb::typeFSRef || d.type == tb::typeFSS || d.type == tb::typeAlias ||
        d.type == tb::typeFileURL)
        if (auto path = tb::AEPathOfDesc(d)) return type + ",\"path\":" + json(*path) + "}";
    if (d.type == tb::typeText || d.type == tb::typeUTF8Text || d.type == tb::typeCFString)
        return type + ",\"text\":" + json(std::string(d.data.begin(), d.data.end())) + "}";
    static const char* hex = "0123456789abcdef";
    std::string h;
    for (std::uint8_t b : d.data) {
        h.push_back(hex[b >> 4]);
        h.push_back(hex[b & 15]);
    }
    return type + ",\"hex\":\"" + h + "\"}";
}

std::string logPath() {
    const std::string file = std::string("/") + TB_PEER_NAME + ".log";
    if (const char* d = std::getenv("TB_PEER_LOG_DIR"); d && *d == '/') return d + file;
    std::string state;
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/')
        state = s;
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        state = std::string(h) + "/.local/state";
    else
        return {};
    ::mkdir(state.c_str(), 0700);
    state += "/tb-simpeers";
    ::mkdir(state.c_str(), 0700);
    return state + file;
}

void logLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    static const std::string path = logPath();
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    tvx::files::writeAll(fd, text.data(), text.size());
    ::close(fd);
}

tb::bus::Bytes eventArrived(const tb::bus::Bytes& bytes) {
    const std::string peer = std::string("{\"peer\":") + json(TB_PEER_NAME);
    const auto event = tb::decodeAEDesc(bytes.data(), bytes.size());
    if (!event || event->type != tb::typeAppleEvent) {
        logLine(peer + ",\"refused\":" + std::to_string(bytes.size()) + "}");
        return {};
    }
    std::string params;
    for (const auto& [key, value] : event->keys) {
        if (key == tb::keyEventClass || key == tb::keyEventID || key == tb::keyAddress) continue;
        params += (params.empty() ? "" : ",") + code(key) + ":" + describe(value);
    }
    logLine(peer + ",\"launch\":" + (tb::bus::DeliveringLaunchEvent() ? "true" : "false") +
            ",\"class\":" + code(tb::AEEventClass(*event)) + ",\"id\":" + code(tb::AEEventID(*event)) +
            ",\"params\":{" + params + "}}");
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end it, but for one the caller left ignored (a blocked signal would reach
    // the descriptor even so).
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT}) {
        if (tvx::startedIgnoring(s)) continue;
        sigaddset(&set, s);
    }
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);

    // The ready line comes first; the launch event is handed over once the handler is in place.
    const bool connected = tb::bus::ConnectSession();
    std::string documents;
    for (int i = 1; i < argc; ++i) documents += (i > 1 ? "," : "") + json(argv[i]);
    logLine(std::string("{\"peer\":") + json(TB_PEER_NAME) + ",\"ready\":" + (connected ? "true" : "false") +
            ",\"pid\":" + std::to_string(::getpid()) + ",\"bus\":" + json(tb::bus::CurrentProcess().busName) +
            ",\"documents\":[" + documents + "]}");
    tb::bus::SetAppleEventHandler(eventArrived);
    tb::bus::SetActivateHandler(
        [] { logLine(std::string("{\"peer\":") + json(TB_PEER_NAME) + ",\"activated\":true}"); });

    tb::EnterMainLoop();
    auto& loop = tvx::RunLoop::current();
    loop.addFd(signals, POLLIN, [&loop](short) { loop.stop(); });
    if (const char* q = std::getenv("TB_PEER_QUIT_AFTER"); q && std::atof(q) > 0)
        loop.addTimer(std::chrono::duration_cast<tvx::Nanos>(std::chrono::duration<double>(std::atof(q))),
                      false, [&loop] { loop.stop(); });
    loop.run();
    ::close(signals);
    return 0;
}
