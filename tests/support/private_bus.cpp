/*
 * Runs a D-Bus daemon and a mock service as child processes and stops them when the object goes.
 * Each child writes to a pipe, and its first line is the sign that it is up: the daemon prints its
 * address, the mock prints "ready". The mock needs that address, so the constructor's work comes
 * first. The configuration, the socket and the call log share one temporary folder.
 */
#include "tests/support/private_bus.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace salvora::testing {
namespace {

// Starts argv with standard output into a pipe; returns the pid and the
// pipe's reading end.
pid_t Spawn(const std::vector<std::string>& args, int& out, bool quiet = false) {
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the programs started; the copy dup2
    // makes on standard output does not inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // execv wants writable strings. The list is built before the fork, so the child has nothing to
    // allocate.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        // The daemon's complaints about its fd limit are not the test's.
        if (quiet) ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
    return pid;
}

// The first line a child prints, within 20 seconds.
std::string FirstLine(int fd) {
    // A timeout, a closed pipe or a read error ends the line early, so a child that dies before
    // printing gives an empty string.
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    return line;
}

void Stop(pid_t pid) {
    // Guards the -1 of a child that was not started: kill(-1) would signal every process the user
    // may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting collects the child, so no zombie is left and it has ended before its folder is
    // removed.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

PrivateBus::PrivateBus() {
    const std::string config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << dir_.path()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    int out = -1;
    // With --nofork the pid from Spawn is the daemon itself, which Stop relies on.
    daemon_ = Spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, out, true);
    address_ = FirstLine(out);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start (is dbus-daemon installed?)");
}

PrivateBus::~PrivateBus() {
    // The mock is a client of the bus, so it goes first; dir_ is removed only after this body.
    Stop(mock_);
    Stop(daemon_);
}

void PrivateBus::StartMockUdisks(const std::vector<std::string>& devices) {
    // Debian's python, which has the D-Bus bindings the mock needs.
    std::vector<std::string> args = {"/usr/bin/python3", SALVORA_MOCK_UDISKS, address_, dir_ / "calls.log"};
    args.insert(args.end(), devices.begin(), devices.end());
    int out = -1;
    mock_ = Spawn(args, out);
    if (FirstLine(out) != "ready") throw std::runtime_error("the mock udisks2 did not start (python3-dbus, python3-gi?)");
}

std::vector<std::string> PrivateBus::CallLog() const {
    // If the log does not exist, the loop reads nothing and the result is empty.
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "calls.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace salvora::testing
