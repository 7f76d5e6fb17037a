#pragma once
// Runs the salvora program built in the tree, with its own inventory store.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/image_tools.h"

namespace salvora::testing {

struct CliResult {
    int status = -1;  // exit status; 128 + n after signal n
    std::string out;
    std::string err;
};

class CliRunner {
public:
    // machineDisks: the inventory tool of the tree lists the machine's disks
    // before the images. Without it only images are listed, so their numbers
    // hold while other tests attach loop devices.
    explicit CliRunner(const TempDir& dir, bool machineDisks = true) : dir_(dir.path()) {
        // The inventory tool of the tree, found through the installation folder.
        std::string tavrin = SALVORA_TAVRIN_PATH;
        Run({"setup", machineDisks ? tavrin.substr(0, tavrin.find_last_of('/')) : dir_ + "/no-tool"});
    }

    // Starts salvora; `whenErrContains` (if given) is awaited in its standard
    // error and then `signal` is sent once.
    CliResult Run(const std::vector<std::string>& args, const std::string& whenErrContains = "", int signal = 0) {
        const std::string outPath = dir_ + "/cli.out", errPath = dir_ + "/cli.err";
        pid_t pid = ::fork();
        if (pid == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::dup2(in, 0);
            std::vector<std::string> full = {SALVORA_CLI_PATH, "--registry", dir_ + "/registry"};
            full.insert(full.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : full) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (!whenErrContains.empty()) {
            for (int i = 0; i < 3000; ++i) {
                ::usleep(10000);
                if (ReadText(errPath).find(whenErrContains) != std::string::npos) break;
            }
            ::kill(pid, signal);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        CliResult r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = ReadText(outPath);
        r.err = ReadText(errPath);
        return r;
    }

private:
    static std::string ReadText(const std::string& path) {
        try {
            auto b = ReadFileBytes(path);
            return std::string(b.begin(), b.end());
        } catch (...) {
            return {};
        }
    }
    std::string dir_;
};

}  // namespace salvora::testing
