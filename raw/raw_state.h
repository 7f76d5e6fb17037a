#pragma once
// State of raw signature recovery, held by the session.
namespace salvora {

struct RawState {};

}  // namespace salvora
