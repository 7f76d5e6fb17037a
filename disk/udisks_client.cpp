/*
 * Gets a descriptor for a block device from udisks2 in two bus calls: ResolveDevice turns the path
 * into an object, then OpenForBackup on that object returns the descriptor. Both calls share one
 * connection, closed when the function returns. Each failure on the way becomes a BackupOpenResult
 * with a refusal and a text. A terminal agent may be started between the two calls and is stopped
 * on return.
 */
#include "disk/udisks_client.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace salvora {

// NotAuthorized and Spawn are matched by prefix, so udisks2's longer names, such as
// NotAuthorizedDismissed, are covered too. A name not listed here gives Failed.
AccessRefusal RefusalOfBusError(const std::string& name) {
    if (name.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0) return AccessRefusal::NotAuthorized;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.NoServer" || name == "org.freedesktop.DBus.Error.FileNotFound" ||
        name == "org.freedesktop.DBus.Error.Disconnected" || name.rfind("org.freedesktop.DBus.Error.Spawn", 0) == 0)
        return AccessRefusal::NoService;
    return AccessRefusal::Failed;
}

namespace {

// Locals are destroyed in reverse order, so a Bus declared first outlives the messages made on it.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};

// A negative result is an errno. With an address, `out` is set only once the bus has started; a
// half-made bus is released here, as the caller never sees it.
int Connect(const std::string& address, sd_bus** out) {
    if (address.empty()) return sd_bus_open_system(out);
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r < 0) return r;
    // The client flag must be set before the start: it makes sd-bus send the Hello that a bus
    // daemon expects before any other call.
    if ((r = sd_bus_set_address(bus, address.c_str())) < 0 || (r = sd_bus_set_bus_client(bus, 1)) < 0 ||
        (r = sd_bus_start(bus)) < 0) {
        sd_bus_unref(bus);
        return r;
    }
    *out = bus;
    return 0;
}

BackupOpenResult Refused(AccessRefusal why, std::string detail) {
    BackupOpenResult r;
    r.refusal = why;
    r.detail = std::move(detail);
    return r;
}

// `r` is sd-bus's negative errno, used only when no error name was filled in, as when the message
// could not be built.
BackupOpenResult FromError(const sd_bus_error& e, int r) {
    if (e.name) return Refused(RefusalOfBusError(e.name), e.message ? e.message : e.name);
    return Refused(AccessRefusal::Failed, std::strerror(-r));
}

// polkit asks through an agent of the user's session; a terminal without a
// desktop has none, so pkttyagent asks there while the call runs (--fallback:
// only when no other agent is registered).
class TerminalAgent {
public:
    // On an early return pid_ stays -1, the destructor does nothing, and the bus call goes ahead
    // without this agent.
    TerminalAgent() {
        static const char* const kAgent = "/usr/bin/pkttyagent";
        if (::isatty(STDIN_FILENO) != 1 || ::access(kAgent, X_OK) != 0) return;
        int notify[2];
        if (::pipe2(notify, O_CLOEXEC) != 0) return;
        // Everything the child needs is made before the fork.
        std::string process = std::to_string(::getpid());
        // Descriptor 3 is where the child puts the pipe's write end. argv points into these
        // strings, so args must not change once argv is filled.
        std::vector<std::string> args = {kAgent, "--process", process, "--notify-fd", "3", "--fallback"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::dup2(notify[1], 3) < 0) ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(notify[1]);
        // The parent's own write end has to be closed before this wait, or read would never meet
        // the end of the pipe. A failed fork skips the wait.
        if (pid_ > 0) {
            // The agent closes its end once it is registered.
            pollfd p{notify[0], POLLIN, 0};
            char byte;
            // An agent that exits early also ends the loop, as its end closes with it; a silent
            // one is given up after 5 seconds.
            while (::poll(&p, 1, 5000) > 0 && ::read(notify[0], &byte, 1) > 0) {
            }
        }
        ::close(notify[0]);
    }
    // The wait after the signal reaps the child, so no zombie is left behind.
    ~TerminalAgent() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would signal and reap the same child a second time.
    TerminalAgent(const TerminalAgent&) = delete;
    TerminalAgent& operator=(const TerminalAgent&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace

BackupOpenResult UdisksClient::OpenForBackup(const std::string& devicePath) {
    Bus b;
    if (int r = Connect(address_, &b.bus); r < 0) return Refused(AccessRefusal::NoService, std::strerror(-r));

    // The object of the device, whatever name the path gives it (a link
    // under /dev/disk/by-id names the same block device).
    Message resolved;
    {
        Message call;
        Error e;
        int r = sd_bus_message_new_method_call(b.bus, &call.m, kUdisksService, kUdisksManagerPath,
                                               kUdisksManagerInterface, "ResolveDevice");
        // The first dictionary holds one entry, the path to look for; the second, the options, is
        // empty.
        if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}a{sv}", 1, "path", "s", devicePath.c_str(), 0);
        if (r >= 0) r = sd_bus_call(b.bus, call.m, 0, &e.e, &resolved.m);
        if (r < 0) return FromError(e.e, r);
    }
    std::string object;
    // Only the first object of the answer is used. Its path points into the message, hence the
    // copy into a string.
    if (sd_bus_message_enter_container(resolved.m, 'a', "o") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(resolved.m, "o", &path) > 0 && path) object = path;
    }
    if (object.empty()) return Refused(AccessRefusal::Failed, "udisks2 does not know the device " + devicePath);

    // Polkit may ask for the password: the call allows it and waits.
    std::optional<TerminalAgent> agent;
    // Started only once the device is known, and before the call that may need it; it lives until
    // the function returns.
    if (askOnTerminal_) agent.emplace();
    Message call, reply;
    Error e;
    sd_bus_set_allow_interactive_authorization(b.bus, 1);
    int r = sd_bus_message_new_method_call(b.bus, &call.m, kUdisksService, object.c_str(), kUdisksBlockInterface,
                                           "OpenForBackup");
    if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}", 0);
    // sd-bus counts in microseconds: 600 seconds become 600000000.
    if (r >= 0) r = sd_bus_call(b.bus, call.m, std::uint64_t(kUdisksOpenTimeoutSeconds) * 1000000, &e.e, &reply.m);
    if (r < 0) return FromError(e.e, r);
    int fd = -1;
    if (sd_bus_message_read(reply.m, "h", &fd) <= 0 || fd < 0)
        return Refused(AccessRefusal::Failed, "udisks2 answered without a descriptor");
    // The message owns its descriptor.
    BackupOpenResult ok;
    // The duplicate outlives the reply. The minimum of 3 keeps it off the standard stream numbers
    // even when one of those is closed.
    ok.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (ok.fd < 0) return Refused(AccessRefusal::Failed, std::strerror(errno));
    return ok;
}

}  // namespace salvora
