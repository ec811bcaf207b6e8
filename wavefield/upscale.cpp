// Where the program's upscaleField computes: on the calling thread.
#include "field.h"

void upscaleField(const std::int32_t* values) { upscaleFieldHere(values); }
