// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>

namespace velmora
{

// velmora --check-layout: loads the panel, shows every page of the setup wizard and the screen
// viewer (offscreen, nothing connected, no settings written) in the language and at the scale in
// use, and writes to out one line per text that does not fit its box and per face drawn with
// another family than the one mapped for it. Returns the exit status: 0 when nothing was found.
int runLayoutCheck(std::FILE *out);

} // namespace velmora
