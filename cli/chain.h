// A chain of operations on one image. By default the library sees the
// colour channels only and the alpha channel stays as it was; on request it
// gets every channel, as a host passing its pixels would.
#pragma once

#include <string>
#include <vector>

#include "operations.h"

namespace tavrelo::host {
class Pool;
}

namespace cli {

enum class AlphaMode { Keep, Include };

struct Step {
  const Operation* op;
  Values values;
};

// Runs the steps in order, each through the strip scheduler on `pool`
// (null: on this thread alone), with the bytes of one call on the whole
// image. bytes_per_pixel 0 passes the channels the library gets. False,
// with the reason, when an operation showed the library's depth warning (it
// then changed nothing), could not get its memory (the image may then be
// partly filtered: it is not to be written), or bytes_per_pixel asks for
// more bytes than the image holds.
bool run_chain(Image& img, const std::vector<Step>& steps, AlphaMode alpha, int bytes_per_pixel,
               tavrelo::host::Pool* pool, std::string& error);

// For the depth-warning handler: the library showed it on this thread,
// with this text; the chain's error gives it.
void note_depth_warning(const std::string& text);

}  // namespace cli
