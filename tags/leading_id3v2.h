// The ID3v2 tag some programs put in front of FLAC, Ogg and RIFF data: the
// formats that do not expect one step over it.
#pragma once

#include <cstdint>

#include "platform/stream.h"

// Whole size of an ID3v2 tag at the start of the stream (header, body and a
// 2.4 footer), 0 when there is none or it claims more than the stream holds.
// The stream is left at position 0.
int64_t LeadingID3v2Size(TStream& stream);
