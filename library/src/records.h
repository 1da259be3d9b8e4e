// Reading a reply-record payload whole from a StreamSource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tomelodll.h"

namespace tomelo {

// No shelf or list of marks comes near this size; reading stops there.
constexpr size_t kMaxPayloadBytes = size_t(256) << 20;

// Reads the stream through read_at until it reports -1, or 0 (nothing more to come), into a
// host block. False, with no block, when the stream delivers more than `limit` bytes.
bool ReadPayload(StreamSource* stream, size_t limit, uint8_t** bytes, size_t* length);

}  // namespace tomelo
