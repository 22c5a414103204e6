/*
 * Mixes each pixel's three colours through a matrix stored row by row and adds one offset to each
 * result.
 */
#include "stages.h"

namespace isp_sim {

void colour_matrix(const float (&m)[9], const float (&offsets)[3], RgbPlane& plane) {
    for (Rgb& c : plane.pixels) {
        // The new pixel is complete before it is assigned, so all three rows read the old colours.
        c = {m[0] * c.r + m[1] * c.g + m[2] * c.b + offsets[0],
             m[3] * c.r + m[4] * c.g + m[5] * c.b + offsets[1],
             m[6] * c.r + m[7] * c.g + m[8] * c.b + offsets[2]};
    }
}

}  // namespace isp_sim
