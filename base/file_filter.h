#pragma once
// Which files a listing or a save takes by name, type and recoverability:
// the filters of `scan --files` and `save`, and of the window's search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/recoverability.h"

namespace salvora {

// Wildcards over a name: '*' any run, '?' one character (a UTF-8 sequence),
// letters of ASCII compared without case. Linear in the name per pattern
// star, never exponential.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The families of types by extension (lower case, no dot): "pictures",
// "documents", "video", "audio", "archives". Empty for any other word.
const std::vector<std::string_view>& FamilyExtensions(std::string_view family);
// The family of a name's extension; empty when it belongs to none.
std::string_view FamilyOf(std::string_view name);
// A name's extension in lower case, without the dot; empty when it has none.
std::string ExtensionOf(std::string_view name);

// The states a filter can ask for: a deleted file's recoverability, or live.
enum class StateFilter : std::uint8_t { Whole, Partly, Overwritten, Unknown, Live };
// "whole", "partly", "overwritten", "unknown", "live".
std::optional<StateFilter> ParseStateFilter(std::string_view word);

struct FileFilter {
    std::vector<std::string> names;       // patterns; a file passes when any matches
    std::vector<std::string> extensions;  // lower case, no dot, families expanded
    unsigned states = 0;                  // bits of StateFilter; 0: every state

    bool Active() const { return !names.empty() || !extensions.empty() || states != 0; }
    void AddState(StateFilter s) { states |= 1u << static_cast<unsigned>(s); }
    // A family word or an extension ("jpg", ".JPG"); false for an empty word.
    bool AddType(std::string_view word);
    bool NamePasses(std::string_view name) const;
    // The state test alone; `state` matters only for a deleted file.
    bool StatePasses(bool deleted, Recoverability state) const;
    bool Passes(std::string_view name, bool deleted, Recoverability state) const {
        return NamePasses(name) && StatePasses(deleted, state);
    }
    // Whether the state test needs the file's state (a deleted file's, judged).
    bool NeedsState() const { return states != 0; }
};

}  // namespace salvora
