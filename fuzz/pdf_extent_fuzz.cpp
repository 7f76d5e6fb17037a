// The end of a file found by walking PDF %%EOF, startxref and xref checks.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParsePdfExtent)
