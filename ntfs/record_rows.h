#pragma once
// Rows of the professional sweep: a FILE record becomes a NtfsEntryTable row,
// an INDX block a MftRecordTable row.
#include <cstdint>
#include <span>

namespace salvora {

struct Session;

// Largest index block considered; bigger ones are ignored.
inline constexpr std::uint32_t kMaxIndexBlockBytes = 65536;

// Reads the FILE record at `sector`, inserts its rows from index
// `rowCounter` on (one per name of a file, one for a folder or a record
// without a name), advances the counter and shows it in the records-found
// counter. An extension record adds no row: it is noted in
// NtfsState::extensions. A base record with an attribute list is noted in
// NtfsState::pendingBases for JoinExtensionRecords.
void AddNtfsEntryRow(Session& session, std::uint32_t& rowCounter, std::uint64_t sector);
// The same from the record's raw bytes already read (1024 or 4096 of them, no
// fixup applied yet); the counter is not shown.
void AddNtfsEntryRowFromBytes(Session& session, std::uint32_t& rowCounter, std::uint64_t sector,
                              std::span<const std::uint8_t> rawRecord);

// After the sweep: the rows of each pending base record written again from
// all of its file's records (names, size, index), the counter adjusted.
void JoinExtensionRecords(Session& session, std::uint32_t& rowCounter);

// Given the first sector of an INDX block at `sector`, reads the whole block
// and inserts a MftRecordTable row at `rowCounter` when the block names its
// owning directory; the counter grows only then.
void AddIndexBlockRow(Session& session, std::uint32_t& rowCounter, std::uint64_t sector,
                      std::span<const std::uint8_t> header);

}  // namespace salvora
