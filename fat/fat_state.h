#pragma once
// Process-wide state of the FAT engine, held by the session.
namespace salvora {

struct FatState {};

}  // namespace salvora
