#pragma once
// A made-up sysfs tree and environment for running the inventory tool in tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace salvora::testing {

// Adds /block/<name> with the given attribute files (path below the device
// folder -> content).
inline void AddFakeBlock(const std::string& sysRoot, const std::string& name,
                         const std::map<std::string, std::string>& attributes) {
    const std::filesystem::path dir = std::filesystem::path(sysRoot) / "block" / name;
    std::filesystem::create_directories(dir);
    for (const auto& [file, content] : attributes) {
        std::filesystem::create_directories((dir / file).parent_path());
        std::ofstream(dir / file) << content;
    }
}

// A whole disk of `sectors` 512-byte sectors.
inline std::map<std::string, std::string> DiskAttributes(std::uint64_t sectors, bool removable,
                                                         const std::string& vendor, const std::string& model) {
    std::map<std::string, std::string> a{{"size", std::to_string(sectors) + "\n"},
                                         {"removable", removable ? "1\n" : "0\n"}};
    if (!vendor.empty()) a["device/vendor"] = vendor + "\n";
    if (!model.empty()) a["device/model"] = model + "\n";
    return a;
}

// Sets environment variables for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace salvora::testing
