#pragma once
// The run time's beep: the desktop's bell.
#include <functional>

namespace forms {

void Beep();
// Replaces the bell (tests count the beeps); an empty function brings it back.
void SetBeepSeam(std::function<void()> seam);

}  // namespace forms
