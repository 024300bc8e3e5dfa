// Whether a window manager looks after the window: without one (a bare X server) nobody acts
// on a fullscreen request, although SDL takes it as done.
#pragma once

struct SDL_Window;

namespace salvo::gl {

// False only on an X server where no window manager runs; true everywhere else.
bool windowManagerRuns(SDL_Window* win);

}  // namespace salvo::gl
