#pragma once
// Process-wide state of the NTFS engine, held by the session.
namespace salvora {

struct NtfsState {};

}  // namespace salvora
