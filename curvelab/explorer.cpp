/*
 * Looks up a curve's caption and pen colour by method number, wrapped into 0 ... 2 first, and
 * measures point distances in extended precision.
 */
#include "explorer.h"

#include "extended.h"

namespace {

// "Тип интерполяции: Линейная", "... Косинусная", "... Кубическая".
const char* const kCaptions[3] = {
    "\xD2\xE8\xEF \xE8\xED\xF2\xE5\xF0\xEF\xEE\xEB\xFF\xF6\xE8\xE8: \xCB\xE8\xED\xE5\xE9\xED\xE0\xFF",
    "\xD2\xE8\xEF \xE8\xED\xF2\xE5\xF0\xEF\xEE\xEB\xFF\xF6\xE8\xE8: \xCA\xEE\xF1\xE8\xED\xF3\xF1\xED\xE0\xFF",
    "\xD2\xE8\xEF \xE8\xED\xF2\xE5\xF0\xEF\xEE\xEB\xFF\xF6\xE8\xE8: \xCA\xF3\xE1\xE8\xF7\xE5\xF1\xEA\xE0\xFF",
};

const KitColor kPenColors[3] = {0x000080, 0x008000, 0x800000};

}  // namespace

float pointDistance(float x1, float y1, float x2, float y2) {
    return pointDistanceIn<Extended>(x1, y1, x2, y2);
}

// The second remainder serves negative modes: -1 % 3 is -1, and (-1 + 3) % 3 is 2.
const char* methodCaption(int mode) { return kCaptions[((mode % 3) + 3) % 3]; }

KitColor methodPenColor(int mode) { return kPenColors[((mode % 3) + 3) % 3]; }
