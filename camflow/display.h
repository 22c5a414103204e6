// The display: while the stream session runs, every main-path frame is also
// shown on the local Wayland display through a GStreamer pipeline from an
// application source ("mysrc") to a Wayland sink. One display per process,
// held in the exported gstPipeline; its main loop runs on a display thread
// that this module starts at set-up and joins at release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace camflow {

// Most frames waiting in the source; a frame that finds it this full is
// dropped for the display (and counted in gstPipeline.framesDropped).
// gstPipeline.framesShown counts the frames the sink rendered.
inline constexpr unsigned kDisplayQueueFrames = 3;

// The pipeline's launch description for a main-path output of width by
// height pixels at frameRate frames per second.
std::string launch_description(uint32_t width, uint32_t height, float frameRate);

// Builds the pipeline for frames of width by height pixels, installs the
// SIGINT handler and starts the display thread: 0, or -1 when the pipeline
// cannot be built (the reason is printed on standard output).
int display_setup(uint32_t width, uint32_t height, float frameRate);

// Quits the display's main loop, joins its thread and releases the elements
// and the main loop. Nothing happens when no display exists.
void display_release();

// Shows one frame: a copy goes into the source (an NV12 frame of the path's
// size padded to the caps' size). Skipped without a source; dropped when the
// display has fallen kDisplayQueueFrames frames behind or the source refuses
// it.
void push_buffer_to_appsrc(const void* data, std::size_t length);

}  // namespace camflow
