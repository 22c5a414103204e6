// A colour in linear light, one float per channel.
#pragma once

namespace isp_sim {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

}  // namespace isp_sim
