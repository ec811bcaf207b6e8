// Library noise fields of a given size, 8 octaves each; the sum of the
// samples is returned so that the work cannot be optimised away.
#pragma once

double libnoiseField(int width, int height);
double stbPerlinField(int width, int height);
